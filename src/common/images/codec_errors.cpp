/*
 * Routes the codecs' errors into the sink structs. Each error handler stores its text before
 * jumping, since the setjmp side reads it from the sink afterwards, and a warning never interrupts
 * decoding.
 */
#include "common/images/codec_errors.hpp"

#include <jerror.h>

namespace brivanta::images::detail {
namespace {

void on_jpeg_error(j_common_ptr cinfo) {
    auto* sink = static_cast<JpegErrorSink*>(cinfo->client_data);
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    sink->message = message;
    std::longjmp(sink->jump, 1);
}

// Warnings (a truncated file, extraneous bytes) would go to stderr; the codec
// carries on and so do we.
void on_jpeg_message(j_common_ptr) {}

// libjpeg passes -1 for a warning and 0 or more for trace messages, which are ignored here. Two
// warnings also set data_ended, which the JPEG row loop polls to stop at a truncated picture.
void on_jpeg_emit(j_common_ptr cinfo, int level) {
    if (level < 0) {
        ++cinfo->err->num_warnings;
        const int code = cinfo->err->msg_code;
        if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)
            static_cast<JpegErrorSink*>(cinfo->client_data)->data_ended = true;
    }
}

}  // namespace

void attach_error_sink(j_common_ptr cinfo, JpegErrorSink& sink) {
    // This fills in the whole manager with defaults, so the three overrides must follow it.
    cinfo->err = jpeg_std_error(&sink.manager);
    sink.manager.error_exit = on_jpeg_error;
    sink.manager.output_message = on_jpeg_message;
    sink.manager.emit_message = on_jpeg_emit;
    cinfo->client_data = &sink;
}

void on_png_error(png_structp png, png_const_charp message) {
    static_cast<PngErrorSink*>(png_get_error_ptr(png))->message = message ? message : "unknown error";
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

}  // namespace brivanta::images::detail
