#include <cstdio>

int main() {
    std::puts("Wendlow");
    return 0;
}
