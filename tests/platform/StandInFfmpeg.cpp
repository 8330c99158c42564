// A stand-in for ffmpeg.exe under Wine, where there is none: what fxrun.exe
// pipes to an encoder lands byte for byte in the file the last argument
// names, so a test can see the frames arrive through CreateProcess, the
// pipe and a command line with spaces in its paths.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    _setmode(_fileno(stdin), _O_BINARY);
    std::FILE* out = std::fopen(argv[argc - 1], "wb");
    if (!out) {
        std::fprintf(stderr, "stand-in ffmpeg: cannot write %s\n", argv[argc - 1]);
        return 1;
    }
    char buffer[1 << 16];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) std::fwrite(buffer, 1, n, out);
    return std::fclose(out) == 0 ? 0 : 1;
}
