/*
 * Blurs a two-valued mask by table lookup, a row at a time. rowCodes reduces a row of words to
 * small codes, and rowOut combines the codes of three adjacent rows into a table index per pixel,
 * so a row's output needs the codes of the rows above and below it first. Once its codes are taken
 * a row's words are not read again, so rowCodes can clear them. Both have a plain form and an AVX2
 * form with equal results, chosen on every call.
 */
#include "aeris/display/MaskBlur.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "aeris/display/WideVectors.h"

namespace aeris::maskblur {

namespace {

// For low bytes 0, 255, 255 the padded scratch row is 0 0 1 1 0 and the codes are 1, 4, 4. A set
// neighbour adds the same on either side, so a code does not tell left from right.
void rowCodesPlain(std::uint32_t* words, int n, bool clear, std::uint8_t* s, std::uint8_t* code) {
    s[0] = 0, s[n + 1] = 0;
    for (int x = 0; x < n; ++x) s[x + 1] = (words[x] & 0xFF) != 0;
    // Must follow the reading of the flags. The whole word is tested, so one with a zero low byte
    // but other bits set is cleared too.
    if (clear)
        for (int x = 0; x < n; ++x)
            if (words[x] != 0) words[x] = 0;
    for (int x = 0; x < n; ++x) code[x] = std::uint8_t(3 * s[x + 1] + s[x] + s[x + 2]);
}

// Codes 0, 4 and 5 from above, through and below pick entry (0 · 6 + 4) · 6 + 5 = 29.
void rowOutPlain(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down, int n,
                 const std::uint32_t* table, std::uint32_t* out) {
    for (int x = 0; x < n; ++x) out[x] = table[entry(up[x], mid[x], down[x])];
}

#if defined(__x86_64__)
// 32 pixels a step. Eight words are cleared only where one of them is set: most of a
// mask's bounding box lies outside it, and a line left as it was is never written back.
__attribute__((target("avx2"))) void rowCodesWide(std::uint32_t* words, int n, bool clear, std::uint8_t* s,
                                                  std::uint8_t* code) {
    s[0] = 0, s[n + 1] = 0;
    const __m256i low = _mm256_set1_epi32(0xFF), zero = _mm256_setzero_si256(), one = _mm256_set1_epi8(1);
    // The two packs interleave the four vectors' halves: this puts the bytes back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        __m256i w[4], z[4];
        for (int k = 0; k < 4; ++k) {
            w[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + x + 8 * k));
            // All ones where the low byte is 0, the inverse of the flag; the andnot below turns it
            // into 0 or 1.
            z[k] = _mm256_cmpeq_epi32(_mm256_and_si256(w[k], low), zero);
        }
        const __m256i packed = _mm256_permutevar8x32_epi32(
            _mm256_packs_epi16(_mm256_packs_epi32(z[0], z[1]), _mm256_packs_epi32(z[2], z[3])), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + 1 + x), _mm256_andnot_si256(packed, one));
        if (clear)
            for (int k = 0; k < 4; ++k)
                if (!_mm256_testz_si256(w[k], w[k]))
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + x + 8 * k), zero);
    }
    for (; x < n; ++x) {
        s[x + 1] = (words[x] & 0xFF) != 0;
        if (clear && words[x] != 0) words[x] = 0;
    }
    // A second pass, since a code needs the flag to its right. The last load ends at s[x + 33], at
    // most s[n + 1], the padding byte.
    x = 0;
    for (; x + 32 <= n; x += 32) {
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x + 1));
        const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x + 2));
        const __m256i sum = _mm256_add_epi8(_mm256_add_epi8(c, _mm256_add_epi8(c, c)), _mm256_add_epi8(l, r));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(code + x), sum);
    }
    for (; x < n; ++x) code[x] = std::uint8_t(3 * s[x + 1] + s[x] + s[x + 2]);
}

// AVX2 has no byte multiply, so 6v is made as 3v doubled; v is at most 35 here, giving 210.
__attribute__((target("avx2"))) inline __m256i timesSix(__m256i v) {
    const __m256i three = _mm256_add_epi8(v, _mm256_add_epi8(v, v));
    return _mm256_add_epi8(three, three);
}

// 32 pixels a step: where they share one entry (inside the mask or outside it, nearly all
// of them) it is stored once broadcast; elsewhere gathered.
__attribute__((target("avx2"))) void rowOutWide(const std::uint8_t* up, const std::uint8_t* mid,
                                                const std::uint8_t* down, int n, const std::uint32_t* table,
                                                std::uint32_t* out) {
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(up + x));
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mid + x));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(down + x));
        // At most (5 · 6 + 5) · 6 + 5 = 215: bytes hold it.
        const __m256i e = _mm256_add_epi8(timesSix(_mm256_add_epi8(timesSix(u), m)), d);
        const __m128i lo = _mm256_castsi256_si128(e), hi = _mm256_extracti128_si256(e, 1);
        const __m256i first = _mm256_broadcastb_epi8(lo);
        auto* o = reinterpret_cast<__m256i*>(out + x);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(e, first)) == -1) {
            const __m256i v = _mm256_set1_epi32(int(table[_mm_cvtsi128_si32(lo) & 0xFF]));
            for (int k = 0; k < 4; ++k) _mm256_storeu_si256(o + k, v);
            continue;
        }
        // Each gather widens eight byte indices to 32 bits; the 8-byte shift brings down the upper
        // eight of a half.
        const int* t = reinterpret_cast<const int*>(table);
        _mm256_storeu_si256(o, _mm256_i32gather_epi32(t, _mm256_cvtepu8_epi32(lo), 4));
        _mm256_storeu_si256(o + 1, _mm256_i32gather_epi32(t, _mm256_cvtepu8_epi32(_mm_srli_si128(lo, 8)), 4));
        _mm256_storeu_si256(o + 2, _mm256_i32gather_epi32(t, _mm256_cvtepu8_epi32(hi), 4));
        _mm256_storeu_si256(o + 3, _mm256_i32gather_epi32(t, _mm256_cvtepu8_epi32(_mm_srli_si128(hi, 8)), 4));
    }
    // The last n - x pixels, fewer than 32 and perhaps none.
    rowOutPlain(up + x, mid + x, down + x, n - x, table, out + x);
}
#endif

}  // namespace

void rowCodes(std::uint32_t* words, int n, bool clear, std::uint8_t* scratch, std::uint8_t* code) {
#if defined(__x86_64__)
    // The AVX2 form is built whatever the build's base target, so WideVectors::on() must be true
    // only on a processor that has AVX2.
    if (WideVectors::on()) return rowCodesWide(words, n, clear, scratch, code);
#endif
    rowCodesPlain(words, n, clear, scratch, code);
}

void rowOut(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down, int n,
            const std::uint32_t* table, std::uint32_t* out) {
#if defined(__x86_64__)
    if (WideVectors::on()) return rowOutWide(up, mid, down, n, table, out);
#endif
    rowOutPlain(up, mid, down, n, table, out);
}

}  // namespace aeris::maskblur
