// The process entry. The engine and the window side are built by later work; until then the
// program says so and stops.

#include <cstdio>

int main() {
  std::fputs(
      "orbitnest: the window side is not built yet; the core libraries and their tests are.\n",
      stderr);
  return 1;
}
