// Process entry of the harness. The window arrives with the application shell; until then
// the program says so and exits.
#include <cstdio>

int main() {
    std::puts("kjharness: the main window is not built yet; run `make test` to exercise the libraries.");
    return 0;
}
