#include <gtest/gtest.h>

#include "vantalib/script/as_object.h"
#include "vantalib/script/as_value.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>

using namespace vantalib;

namespace {

class Probe : public CASObjectInterface {
public:
    explicit Probe(int* deaths, const char* text = "") : m_deaths(deaths), m_text(text) {}
    ~Probe() override { ++*m_deaths; }
    CPooledString GetText() override { return CPooledString(m_text); }
    void SetMember(const CPooledString&, const CASValue&) override {}
    bool GetMember(const CPooledString&, CASValue&, bool) override { return false; }

private:
    int* m_deaths;
    const char* m_text;
};

void Native(CASFunctionCall*) {}

std::string Text(const CASValue& v) { return ToPrintable(v.ToString()); }

}  // namespace

TEST(ASValue, ConvertsToTextAsThePlayerPrintsIt) {
    CASValue b;
    b.SetBool(true);
    CASValue n;
    n.SetNull();
    const struct {
        CASValue value;
        const char* text;
    } cases[] = {
        {CASValue(0.1f), "0.10000000149012"}, {CASValue(3), "3"}, {CASValue(INFINITY), "inf"},
        {CASValue(), "undefined"},            {n, "null"},        {b, "true"},
        {CASValue("text"), "text"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.value), c.text);
    int deaths = 0;
    CASValue plain, named;
    plain.SetObject(new Probe(&deaths));
    named.SetObject(new Probe(&deaths, "_level0.menu"));
    EXPECT_EQ(Text(plain), "[object Object]");
    EXPECT_EQ(Text(named), "_level0.menu");
    // The whole address, however wide a pointer is.
    CASValue f;
    f.SetNativeFunction(Native);
    char expected[64];
    std::snprintf(expected, sizeof expected, "<c_function 0x%" PRIXPTR ">", uintptr_t(&Native));
    EXPECT_EQ(Text(f), expected);
}

TEST(ASValue, ConvertsToNumberAsAtofReadsWithoutNaN) {
    const struct {
        const char* text;
        float number;
    } cases[] = {
        {"12abc", 12.0f}, {"abc", 0.0f}, {" 7", 7.0f},     {"", 0.0f},     {"1e3", 1000.0f},
        {"-2.5e-1x", -0.25f}, {"nan", 0.0f}, {"0x10", 0.0f}, {".5", 0.5f}, {"3e", 3.0f},
    };
    for (const auto& c : cases) EXPECT_EQ(CASValue(c.text).ToNumber(), c.number) << c.text;
    const uint16_t wide[] = {'4', '2', 0x20AC, 0};
    EXPECT_EQ(CASValue(wide).ToNumber(), 42.0f);
    CASValue t;
    t.SetBool(true);
    EXPECT_EQ(t.ToNumber(), 1.0f);
    EXPECT_EQ(CASValue().ToNumber(), 0.0f);
}

TEST(ASValue, IntegerConversionAndOperators) {
    EXPECT_EQ(ToInt32(-1.9f), -1);
    EXPECT_EQ(ToInt32(std::nanf("")), INT32_MIN);
    EXPECT_EQ(ToInt32(3e9f), INT32_MIN);
    const CASValue minusOne(-1), zero(0), two(2), thirtyThree(33), three(3);
    EXPECT_EQ(ASShiftRightUnsigned(minusOne, zero), 4294967296.0f);
    EXPECT_EQ(ASShiftLeft(three, thirtyThree), 6);  // the count is taken mod 32
    EXPECT_EQ(ASShiftRight(minusOne, two), -1);
    EXPECT_EQ(ASBitXor(three, two), 1);
    EXPECT_TRUE(std::isinf(ASDivide(three, zero)));
    EXPECT_FALSE(ASLess(CASValue(std::nanf("")), three));
    EXPECT_EQ(ASAdd(CASValue("1.5"), two), 3.5f);
    EXPECT_EQ(ASSubtract(two, three), -1.0f);
}

TEST(ASValue, CountsObjectsAndFunctionsOnly) {
    int deaths = 0;
    auto* object = new Probe(&deaths);
    {
        CASValue a;
        a.SetObject(object);
        CASValue b(a);
        EXPECT_EQ(object->GetRefCount(), 2);
        EXPECT_EQ(b.GetObject(), object);  // the pointer whole
        a.SetNumber(1.0f);
        EXPECT_EQ(object->GetRefCount(), 1);
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);

    Probe embedded(&deaths);
    embedded.SetCounted(false);
    {
        CASValue v;
        v.SetObject(&embedded);
    }
    EXPECT_EQ(deaths, 1);  // not counted, not deleted

    auto* function = new CASASFunction(nullptr, 0, 0, CPooledString("f"));
    {
        CASValue v;
        v.SetScriptFunction(function);
        CASValue ref;
        ref.SetReference(&v);
        EXPECT_EQ(ref.GetEffectiveType(), kASScriptFunction);
        EXPECT_EQ(ref.GetScriptFunction(), function);
        EXPECT_EQ(function->GetRefCount(), 1);  // references count nothing
    }
}

TEST(ASValue, ReferenceLoopsReadAsUndefined) {
    CASValue a, b;
    a.SetReference(&b);
    b.SetReference(&a);
    EXPECT_EQ(a.ToNumber(), 0.0f);
    EXPECT_EQ(Text(a), "undefined");
}

TEST(DecodeActionString, DecodesUtf8AndTheApostrophe) {
    const uint8_t its[] = {'i', 't', '\'', 's', 0, 'z'};
    CASValue v;
    EXPECT_EQ(DecodeActionString(its, sizeof its, v), 5u);
    ASSERT_TRUE(v.Text().IsWide());
    EXPECT_EQ(v.Text().Length(), 4);
    EXPECT_EQ(v.Text().CharAt(2), 8217u);

    const uint8_t euro[] = {0xE2, 0x82, 0xAC, 'x', 0xC3, 0xA9, 0};
    EXPECT_EQ(DecodeActionString(euro, sizeof euro, v), sizeof euro);
    ASSERT_EQ(v.Text().Length(), 3);
    EXPECT_EQ(v.Text().CharAt(0), 0x20ACu);
    EXPECT_EQ(v.Text().CharAt(2), 0xE9u);

    const uint8_t plain[] = {'a', 'b', 0};
    EXPECT_EQ(DecodeActionString(plain, sizeof plain, v), 3u);
    EXPECT_FALSE(v.Text().IsWide());
    EXPECT_TRUE(v.Text().Equals("ab"));
}

TEST(DecodeActionString, StopsAtTheTerminatorInsideASequence) {
    // A lead byte of three bytes, then the terminator: nothing after it is read.
    const uint8_t cut[] = {'a', 0xE2, 0x00, 'X', 'Y', 0};
    CASValue v;
    EXPECT_EQ(DecodeActionString(cut, sizeof cut, v), 3u);
    EXPECT_EQ(v.Text().Length(), 1);
    EXPECT_EQ(v.Text().CharAt(0), uint32_t('a'));
    // Without a terminator the text ends with the bytes.
    const uint8_t open[] = {'o', 'k', 0xF0, 0x90};
    EXPECT_EQ(DecodeActionString(open, sizeof open, v), sizeof open);
    EXPECT_EQ(v.Text().Length(), 2);
}

TEST(ValueStack, PushesEveryKindOfValue) {
    CASValueStack stack;
    PushNumber(stack, 3);
    PushNumber(stack, 0.5f);
    PushBool(stack, true);
    PushText(stack, "t");
    const uint16_t w[] = {'w', 0};
    PushWideText(stack, w);
    PushString(stack, CPooledString("s"));
    PushValue(stack, stack[0]);
    ASSERT_EQ(stack.Count(), 7);
    EXPECT_EQ(stack[1].ToNumber(), 0.5f);
    EXPECT_EQ(stack[2].GetType(), kASBoolean);
    EXPECT_TRUE(stack[4].Text().IsWide());
    EXPECT_EQ(stack[6].ToNumber(), 3.0f);
}
