/*
 * Compresses RGB pixels to JPEG in memory with libjpeg and, for write, stores the bytes in a file.
 * encode checks the picture, runs compress and copies the library's buffer into a vector; write
 * calls encode first, so a refused picture touches no file. Errors inside the library leave
 * compress by a long jump, with their text kept in ErrorManager.
 */
#include "render/JpegWriter.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <jpeglib.h>

namespace {

// The library's default error handler ends the process; this one jumps back to the caller.
struct ErrorManager {
    // Must stay the first member: onError turns the library's pointer to it back into the whole
    // ErrorManager.
    jpeg_error_mgr base{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

// The library requires that error_exit does not return. The message is formatted before the jump,
// while the failed state is still at hand.
void onError(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

void onMessage(j_common_ptr /*info*/) {}

// Runs the encoder; kept apart from anything with a destructor because of the long jump.
bool compress(const uint8_t* rgb, uint32_t width, uint32_t height, int quality, unsigned char** out,
              unsigned long* size, ErrorManager& errors) {
    jpeg_compress_struct info{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.output_message = onMessage;
    // Set before the compressor is created, so a failure in creation lands here too; info was
    // zeroed, which lets the destroy call cope with a half-made object.
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space and also reset the quality, so this call belongs
    // between the two.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPROW>(rgb + size_t(info.next_scanline) * width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Flushes the last bytes and sets out and size to the finished picture.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

std::vector<uint8_t> JpegWriter::encode(const uint8_t* rgb, uint32_t width, uint32_t height, int quality,
                                        std::string* error) {
    if (rgb == nullptr || width == 0 || height == 0 || width > MaxSide || height > MaxSide) {
        if (error != nullptr) {
            *error = "no picture, or a side of 0 or above " + std::to_string(MaxSide) + " pixels";
        }
        return {};
    }
    unsigned char* out = nullptr;
    unsigned long size = 0;
    ErrorManager errors;
    const bool done = compress(rgb, width, height, std::clamp(quality, 1, 100), &out, &size, errors);
    std::vector<uint8_t> bytes;
    if (done && out != nullptr) {
        bytes.assign(out, out + size);
    } else if (error != nullptr) {
        *error = errors.message;
    }
    std::free(out);
    return bytes;
}

bool JpegWriter::write(const std::filesystem::path& file, const uint8_t* rgb, uint32_t width, uint32_t height,
                       int quality, std::string* error) {
    const std::vector<uint8_t> bytes = encode(rgb, width, height, quality, error);
    if (bytes.empty()) {
        return false;
    }
    // picture.jpg is first written as picture.jpg.part in the same directory, so the rename need
    // not cross file systems.
    std::filesystem::path temporary = file;
    temporary += ".part";
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Closing flushes the buffered bytes, so a full disk shows in the stream's state tested
        // next, as does a failed open.
        stream.close();
        if (!stream) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            if (error != nullptr) {
                *error = "cannot write " + temporary.string();
            }
            return false;
        }
    }
    std::error_code failed;
    std::filesystem::rename(temporary, file, failed);
    if (failed) {
        std::filesystem::remove(temporary, failed);
        if (error != nullptr) {
            *error = "cannot rename to " + file.string();
        }
        return false;
    }
    return true;
}
