#include "platform/behaviour/bhv_node.h"

void BhvNode::Describe(BhvFieldVisitor& v) {
    v.Int64("userData", userData);
    v.String("name", name);
    v.Int16("id", id);
}

void BhvModifier::Describe(BhvFieldVisitor& v) {
    BhvNode::Describe(v);
    v.Bool("enable", enable);
}
