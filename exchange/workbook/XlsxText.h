#pragma once

#include <cstddef>
#include <string>

// Appends UTF-8 (as libxml2 hands it over: always valid) as UTF-16.
void appendUtf8(std::u16string& out, const char* text, std::size_t length);

// Decodes the _xHHHH_ escapes of characters XML cannot carry, in place.
void decodeXmlEscapes(std::u16string& text);
