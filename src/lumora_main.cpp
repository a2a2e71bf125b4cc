#include <cstdio>

// The application shell is not built yet; say so rather than show an empty window.
int main() {
    std::fprintf(stderr,
                 "Lumora cannot start yet: the application shell is not built. "
                 "This build holds the libraries and their tests only.\n");
    return 2;
}
