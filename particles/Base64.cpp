#include "particles/Base64.h"

namespace
{
// The value of a base64 digit; -1 for padding, -2 for anything else.
int DigitValue(char iChar)
{
    if (iChar >= 'A' && iChar <= 'Z')
        return iChar - 'A';
    if (iChar >= 'a' && iChar <= 'z')
        return iChar - 'a' + 26;
    if (iChar >= '0' && iChar <= '9')
        return iChar - '0' + 52;
    if (iChar == '+')
        return 62;
    if (iChar == '/')
        return 63;
    return iChar == '=' ? -1 : -2;
}

bool IsSpace(char iChar)
{
    return iChar == ' ' || iChar == '\t' || iChar == '\r' || iChar == '\n';
}
} // namespace

bool DecodeBase64(const char* iText, size_t iLength, std::vector<uint8_t>& oBytes)
{
    oBytes.clear();
    if (!iText)
        return false;
    oBytes.reserve(iLength / 4 * 3);
    int group[4];
    int filled = 0;
    int padding = 0;
    for (size_t i = 0; i < iLength; ++i)
    {
        const char c = iText[i];
        if (IsSpace(c))
            continue;
        const int value = DigitValue(c);
        // Nothing may follow a group that ended in padding; padding only in the last two places of a group.
        if (value == -2 || (padding > 0 && value != -1) || (value == -1 && filled < 2))
        {
            oBytes.clear();
            return false;
        }
        if (value == -1)
            ++padding;
        group[filled++] = value < 0 ? 0 : value;
        if (filled < 4)
            continue;
        const uint32_t bits = uint32_t(group[0]) << 18 | uint32_t(group[1]) << 12 | uint32_t(group[2]) << 6 |
                              uint32_t(group[3]);
        oBytes.push_back(uint8_t(bits >> 16));
        if (padding < 2)
            oBytes.push_back(uint8_t(bits >> 8));
        if (padding < 1)
            oBytes.push_back(uint8_t(bits));
        filled = 0;
        if (padding > 0)
            padding = 3; // the text is over: only spaces may follow
    }
    if (filled != 0)
    {
        oBytes.clear();
        return false;
    }
    return true;
}
