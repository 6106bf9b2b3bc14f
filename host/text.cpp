#include "host/text.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cwchar>

namespace {

// UTF-8 bytes of one character into out (4 bytes of room); 0 if it is none.
size_t utf8_bytes(wchar_t wide, char* out) {
    const auto c = static_cast<uint32_t>(wide);
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | c >> 6);
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c >= 0xD800 && c < 0xE000) return 0;
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | c >> 12);
        out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    if (c < 0x110000) {
        out[0] = static_cast<char>(0xF0 | c >> 18);
        out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out[3] = static_cast<char>(0x80 | (c & 0x3F));
        return 4;
    }
    return 0;
}

}  // namespace

std::string host_to_multibyte(const wchar_t* text, size_t max_bytes) {
    std::string out;
    if (max_bytes == 0) return out;
    std::mbstate_t state{};
    char one[MB_LEN_MAX > 4 ? MB_LEN_MAX : 4];
    for (const wchar_t* p = text; *p; ++p) {
        size_t n = std::wcrtomb(one, *p, &state);
        // A character the locale cannot express (any non-ASCII one in the C
        // locale) goes out as UTF-8, which is how the toolkit names files in
        // every locale; dropping it would name another file.
        if (n == static_cast<size_t>(-1)) {
            state = std::mbstate_t{};
            n = utf8_bytes(*p, one);
            if (n == 0) continue;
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
