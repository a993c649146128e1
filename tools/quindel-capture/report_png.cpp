/*
 * report_png.cpp - the report as PNG: the same SVG, drawn by librsvg into
 * a cairo image surface at twice its size, written by cairo (libpng).
 */
#include <cairo.h>
#include <librsvg/rsvg.h>

#include "sync_report_svg.h"

// Each cairo and librsvg object is released before the result is looked at, so the error returns
// at the end have only gerror left to free.
bool WriteReportPng(const std::string &svg, const std::string &path, std::string *error) {
  GError *gerror = nullptr;
  RsvgHandle *handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8 *>(svg.data()), svg.size(), &gerror);
  // There is no handle to release here; the message is copied into *error before gerror is freed.
  if (!handle) {
    *error = "cannot draw the report " + path + " (" +
             (gerror ? std::string(gerror->message) : "librsvg") + ")";
    if (gerror)
      g_error_free(gerror);
    return false;
  }
  gdouble width = 0, height = 0;
  // An SVG whose size cannot be told in pixels is drawn at 960 by 700, which makes an image of
  // 1920 by 1400.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
    width = 960;
    height = 700;
  }
  constexpr double kScale = 2;
  cairo_surface_t *surface = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(width * kScale), static_cast<int>(height * kScale));
  cairo_t *cr = cairo_create(surface);
  // The viewport covers the whole enlarged surface, so librsvg scales the shapes themselves and
  // text and lines stay sharp, instead of a small picture being stretched.
  const RsvgRectangle viewport{0, 0, width * kScale, height * kScale};
  const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &gerror) != 0;
  cairo_destroy(cr);
  cairo_status_t status = CAIRO_STATUS_SUCCESS;
  // A failed drawing writes nothing to path; status then keeps its success value, and the drawn
  // test below reports the failure first.
  if (drawn)
    status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  if (!drawn) {
    *error = "cannot draw the report " + path + " (" +
             (gerror ? std::string(gerror->message) : "librsvg") + ")";
    if (gerror)
      g_error_free(gerror);
    return false;
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    *error = "cannot write the report " + path + " (" + cairo_status_to_string(status) + ")";
    return false;
  }
  return true;
}

/* The module's entry (host_modules.cpp loads this file for a .png report). */
extern "C" __attribute__((visibility("default")))
const decltype(&WriteReportPng) quindel_capture_write_png = &WriteReportPng;
