#include "app/console.h"

int main(int, char**) {
    ConsolePrint("Qentara starting\n");
    return 0;
}
