#pragma once

// The value of a hexadecimal digit of either case, or -1 for any other character: for the
// escapes of quoted-printable values and of percent-encoded fields alike.
constexpr int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
