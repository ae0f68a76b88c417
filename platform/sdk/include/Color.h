/*
 * A plain value type: the four channels pack into bytes and compare byte by byte, so equal colours
 * are equal bytes.
 */
#pragma once
// An RGBA colour of four unsigned bytes, passed to ConColorMsg by reference.
class Color {
public:
    // The default is all zero, so alpha is 0 (fully transparent), unlike the other constructor's
    // opaque default.
    constexpr Color() = default;
    // Each channel is narrowed modulo 256, so 256 stores 0 and -1 stores 255.
    constexpr Color(int r, int g, int b, int a = 255)
        : m_rgba{static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b),
                 static_cast<unsigned char>(a)}
    {}

    constexpr int r() const { return m_rgba[0]; }
    constexpr int g() const { return m_rgba[1]; }
    constexpr int b() const { return m_rgba[2]; }
    constexpr int a() const { return m_rgba[3]; }

    constexpr void SetColor(int r, int g, int b, int a = 255) { *this = Color(r, g, b, a); }
    constexpr bool operator==(const Color&) const = default;

private:
    unsigned char m_rgba[4] = {0, 0, 0, 0};
};
static_assert(sizeof(Color) == 4, "Color crosses module boundaries as four bytes");
