#include "host/text.h"

#include <climits>
#include <cstdlib>
#include <cwchar>

std::string host_to_multibyte(const wchar_t* text, size_t max_bytes) {
    std::string out;
    if (max_bytes == 0) return out;
    std::mbstate_t state{};
    char one[MB_LEN_MAX];
    for (const wchar_t* p = text; *p; ++p) {
        size_t n = std::wcrtomb(one, *p, &state);
        // A character the locale cannot express is dropped, not guessed at.
        if (n == static_cast<size_t>(-1)) {
            state = std::mbstate_t{};
            continue;
        }
        if (out.size() + n > max_bytes - 1) break;
        out.append(one, n);
    }
    return out;
}

void host_to_wide(const char* text, wchar_t* out, size_t out_chars) {
    if (out_chars == 0) return;
    std::mbstate_t state{};
    size_t used = 0;
    const char* p = text;
    const char* end = text + std::char_traits<char>::length(text);
    while (p < end && used + 1 < out_chars) {
        wchar_t c;
        size_t n = std::mbrtowc(&c, p, static_cast<size_t>(end - p), &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            // Bytes that are not text in this locale still show, one by one.
            c = static_cast<unsigned char>(*p);
            n = 1;
            state = std::mbstate_t{};
        } else if (n == 0) {
            break;
        }
        out[used++] = c;
        p += n;
    }
    out[used] = 0;
}
