#include "window/JpegImage.h"

#include <jpeglib.h>
#include <csetjmp>
#include <cstdio>

namespace {

// libjpeg reports fatal errors by calling error_exit, which must not return.
struct ErrorTrap {
  jpeg_error_mgr manager;
  std::jmp_buf escape;
};

void EscapeOnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->escape, 1); }
void StayQuiet(j_common_ptr) {}

}  // namespace

QImage DecodeJpeg(const QByteArray& data) {
  jpeg_decompress_struct info{};
  ErrorTrap trap{};
  info.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = EscapeOnError;
  trap.manager.output_message = StayQuiet;

  // Nothing with a destructor may live between setjmp and a longjmp to it,
  // and what changes after setjmp must be volatile to survive the jump.
  QImage* volatile image = nullptr;
  if (setjmp(trap.escape) != 0) {
    jpeg_destroy_decompress(&info);
    delete image;
    return {};
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()),
               static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);

  image = new QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height), QImage::Format_RGB888);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image->scanLine(static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);

  QImage decoded = std::move(*image);
  delete image;
  return decoded;
}
