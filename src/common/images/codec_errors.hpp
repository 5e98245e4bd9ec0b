#pragma once

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <string>

// libjpeg and libpng report a failure by calling an error routine that must
// not return; ours keep the message and longjmp back to the setjmp of the
// function that drives the codec. Warnings are dropped instead of printed.
namespace brivanta::images::detail {

struct JpegErrorSink {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    std::string message;
    // Set by the warning that the compressed data ended before the picture.
    bool data_ended = false;
};

// Makes `sink` the error manager of `cinfo` (compress or decompress); the
// caller then does `if (setjmp(sink.jump)) return fail(sink.message);`.
void attach_error_sink(j_common_ptr cinfo, JpegErrorSink& sink);

// The error pointer given to png_create_*_struct: the caller then does
// `if (setjmp(png_jmpbuf(png))) return fail(sink.message);`.
struct PngErrorSink {
    std::string message;
};

void on_png_error(png_structp png, png_const_charp message);
void on_png_warning(png_structp png, png_const_charp message);

}  // namespace brivanta::images::detail
