/*
 * Turns the integer code that COSUtil::InitFile leaves after a parse into words, and runs such a
 * parse on a path to report that code together with its meaning.
 */
#include "image/ParseVerdict.h"

#include "image/OSUtil.h"

const char* ImageParseCodeText(int nCode)
{
    switch (nCode)
    {
    case IMAGE_OK:
        return "ok";
    case IMAGE_BAD_TAG:
        return "the file does not start with the tag TAVU";
    case IMAGE_BAD_LAYOUT:
        return "the file length does not match the size words, or no usable reserve region was found";
    case IMAGE_READ_ERROR:
        return "the header or the OEM info block cannot be read";
    default:
        return "unknown code";
    }
}

std::string ImageParseVerdict(const char* pszPath)
{
    COSUtil util;
    int nCode = 0;
    util.InitFile(pszPath, &nCode);
    // A code still at 0 after InitFile is read as the file not opening; any other code, known or
    // not, is printed with its text.
    if (nCode == 0)
        return "0 (the file cannot be opened)";
    return std::to_string(nCode) + " (" + ImageParseCodeText(nCode) + ")";
}
