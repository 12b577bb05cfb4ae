// What a parse of an image file came to, in words: for vuqctl's messages and the
// run log's header.
#pragma once

#include <string>

// The meaning of a parse code (IMAGE_PARSE_CODE); "unknown code" for others.
const char* ImageParseCodeText(int nCode);

// Parses the file at pszPath as the updater parses "temp.dat" (read only) and
// gives "<code> (<meaning>)"; code 0 when the file cannot be opened.
std::string ImageParseVerdict(const char* pszPath);
