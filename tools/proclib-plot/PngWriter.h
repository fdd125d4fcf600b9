#pragma once
// A minimal PNG writer for 8-bit RGB images: one IDAT of stored (not
// compressed) deflate blocks, enough for a developer plot.
#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // row-major, 3 bytes per pixel
    RgbImage(int w, int h) : width(w), height(h), rgb(size_t(w) * size_t(h) * 3, 255) {}
    void Set(int x, int y, uint32_t colour) {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        p[0] = uint8_t(colour >> 16);
        p[1] = uint8_t(colour >> 8);
        p[2] = uint8_t(colour);
    }
};

// False when the file cannot be written.
bool WritePng(const RgbImage& img, const std::string& path);
