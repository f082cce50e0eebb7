/* The stop-byte pass that bench/run.sh sets the filters' in-process speed
 * against: about the least work a text filter that finds the bytes it must
 * stop at with vector compares can do over a file held in memory. It does no
 * parsing. Each 32-byte block is compared with every stop byte (those given
 * on the command line, and CR and LF); the block is stored to the output,
 * and the output moves on past the block's bytes before its first stop (all
 * 32 when it has none), as a filter copies the text between the bytes it
 * handles.
 *
 *   scan_limit FILE STOPS        STOPS e.g. '\{}' for RTF, '<&' for HTML
 *
 * Prints one line: the file's size, the stops found, and the rates of the
 * pass and of a memcpy of the file, each the best of ten runs, as
 * "N bytes, N stops, pass N MB/s, memcpy N MB/s (avx2)". AVX2 where the
 * processor has it, else two SSE2 halves per block. Exit 2 on bad use or a
 * file that cannot be read. */
#include <emmintrin.h>
#include <immintrin.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#define BLOCK 32
#define RUNS 10
#define MAX_STOPS 64

struct pass {
    size_t stops;   /* stop bytes found */
    size_t output;  /* bytes the output moved on */
};

static double seconds(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* Where the output goes on after a block of the given stop mask: past the
 * bytes before its first stop, or the whole block. */
static inline unsigned char *past_text(unsigned char *at, unsigned mask, struct pass *p) {
    if (!mask) return at + BLOCK;
    p->stops += (size_t)__builtin_popcount(mask);
    return at + __builtin_ctz(mask);
}

/* The stop bytes of a block as a mask, bit i for byte i. */
static inline unsigned sse2_block_stops(const unsigned char *block, const __m128i *stops, int count) {
    __m128i low = _mm_loadu_si128((const __m128i *)block);
    __m128i high = _mm_loadu_si128((const __m128i *)(block + 16));
    __m128i hitLow = _mm_setzero_si128(), hitHigh = _mm_setzero_si128();
    for (int s = 0; s < count; s++) {
        hitLow = _mm_or_si128(hitLow, _mm_cmpeq_epi8(low, stops[s]));
        hitHigh = _mm_or_si128(hitHigh, _mm_cmpeq_epi8(high, stops[s]));
    }
    return (unsigned)_mm_movemask_epi8(hitLow) | (unsigned)_mm_movemask_epi8(hitHigh) << 16;
}

static struct pass sse2_pass(const unsigned char *in, size_t blocks, unsigned char *out,
                             const unsigned char *set, int count) {
    __m128i stops[MAX_STOPS];
    for (int s = 0; s < count; s++) stops[s] = _mm_set1_epi8((char)set[s]);
    struct pass p = {0, 0};
    unsigned char *at = out;
    for (const unsigned char *end = in + blocks * BLOCK; in != end; in += BLOCK) {
        unsigned mask = sse2_block_stops(in, stops, count);
        _mm_storeu_si128((__m128i *)at, _mm_loadu_si128((const __m128i *)in));
        _mm_storeu_si128((__m128i *)(at + 16), _mm_loadu_si128((const __m128i *)(in + 16)));
        at = past_text(at, mask, &p);
    }
    p.output = (size_t)(at - out);
    return p;
}

__attribute__((target("avx2"))) static struct pass avx2_pass(const unsigned char *in, size_t blocks,
                                                             unsigned char *out,
                                                             const unsigned char *set, int count) {
    __m256i stops[MAX_STOPS];
    for (int s = 0; s < count; s++) stops[s] = _mm256_set1_epi8((char)set[s]);
    struct pass p = {0, 0};
    unsigned char *at = out;
    for (const unsigned char *end = in + blocks * BLOCK; in != end; in += BLOCK) {
        __m256i x = _mm256_loadu_si256((const __m256i *)in);
        __m256i hit = _mm256_setzero_si256();
        for (int s = 0; s < count; s++) hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(x, stops[s]));
        unsigned mask = (unsigned)_mm256_movemask_epi8(hit);
        _mm256_storeu_si256((__m256i *)at, x);
        at = past_text(at, mask, &p);
    }
    p.output = (size_t)(at - out);
    return p;
}

/* The whole file, in a buffer padded with zero bytes (never a stop) to whole
 * blocks. Null, with the reason printed, when it cannot be read. */
static unsigned char *read_file(const char *name, size_t *size, size_t *blocks) {
    FILE *f = fopen(name, "rb");
    if (!f) {
        perror(name);
        return NULL;
    }
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        fprintf(stderr, "%s: not a regular file with content\n", name);
        fclose(f);
        return NULL;
    }
    size_t n = (size_t)st.st_size;
    size_t whole = (n + BLOCK - 1) / BLOCK;
    unsigned char *data = calloc(whole, BLOCK);
    if (!data) {
        fprintf(stderr, "%s: no memory for %zu bytes\n", name, n);
        fclose(f);
        return NULL;
    }
    size_t got = fread(data, 1, n, f);
    int failed = ferror(f) || got != n;
    fclose(f);
    if (failed) {
        fprintf(stderr, "%s: read %zu of %zu bytes\n", name, got, n);
        free(data);
        return NULL;
    }
    *size = n;
    *blocks = whole;
    return data;
}

int main(int argc, char **argv) {
    if (argc != 3 || argv[2][0] == '\0') {
        fprintf(stderr, "usage: scan_limit FILE STOPS   (STOPS e.g. '\\{}' for RTF, '<&' for HTML)\n");
        return 2;
    }
    /* The stop bytes once each, CR and LF always among them. */
    unsigned char set[MAX_STOPS];
    int count = 0;
    char given[MAX_STOPS + 3];
    if (strlen(argv[2]) > MAX_STOPS - 2) {
        fprintf(stderr, "scan_limit: at most %d stop bytes\n", MAX_STOPS - 2);
        return 2;
    }
    snprintf(given, sizeof given, "%s\r\n", argv[2]);
    for (const unsigned char *c = (const unsigned char *)given; *c; c++) {
        if (!memchr(set, *c, (size_t)count)) set[count++] = *c;
    }

    size_t size = 0, blocks = 0;
    unsigned char *in = read_file(argv[1], &size, &blocks);
    if (!in) return 2;
    unsigned char *out = malloc(blocks * BLOCK);
    if (!out) {
        fprintf(stderr, "scan_limit: no memory for the output\n");
        free(in);
        return 2;
    }

    int avx2 = __builtin_cpu_supports("avx2");
    double bestPass = 1e30, bestCopy = 1e30;
    struct pass p = {0, 0};
    for (int r = 0; r < RUNS; r++) {
        double t = seconds();
        p = avx2 ? avx2_pass(in, blocks, out, set, count) : sse2_pass(in, blocks, out, set, count);
        t = seconds() - t;
        if (t < bestPass) bestPass = t;
    }
    for (int r = 0; r < RUNS; r++) {
        double t = seconds();
        memcpy(out, in, size);
        t = seconds() - t;
        if (t < bestCopy) bestCopy = t;
    }
    /* The output is read, so that no pass can be left out. */
    volatile unsigned char sink = out[p.output % (blocks * BLOCK)];
    (void)sink;

    printf("%zu bytes, %zu stops, pass %.0f MB/s, memcpy %.0f MB/s (%s)\n", size, p.stops,
           (double)size / bestPass / 1e6, (double)size / bestCopy / 1e6, avx2 ? "avx2" : "sse2");
    free(out);
    free(in);
    return 0;
}
