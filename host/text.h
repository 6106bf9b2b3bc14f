// Conversions between the system's wide strings and the program's
// multibyte ones.
#pragma once

#include <cstddef>
#include <string>

// At most max_bytes - 1 bytes of the converted text; never a partial character.
std::string host_to_multibyte(const wchar_t* text, size_t max_bytes);
// Into out (out_chars characters, terminator included).
void host_to_wide(const char* text, wchar_t* out, size_t out_chars);
