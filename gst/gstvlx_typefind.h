/* Recognising compressed audio files by their first bytes. */
#ifndef GSTVLX_TYPEFIND_H
#define GSTVLX_TYPEFIND_H

#include <gst/gst.h>

G_BEGIN_DECLS

/* The media type of compressed audio files, as the type finder, the
 * decoder's sink and the encoder's source name it. */
#define GSTVLX_MEDIA_TYPE "audio/x-vlx"

/* Registers the type finder "vlx_typefind" with `plugin`: files whose
 * header passes the checks of gstvlx_typefind_header() get the media type
 * above, with their rate and channels, and the extension "orq". */
gboolean gstvlx_typefind_register(GstPlugin* plugin);

/* How far the first `size` bytes of `data` look like the start of a
 * compressed audio file: 0 when they are not one, else a GstTypeFindProbability.
 * A file whose header is complete but whose frame count is still zero (an
 * interrupted compression) is only "possible": it is ours, but the decoder
 * will refuse it. `rate` and `channels` receive the header's fields. */
guint gstvlx_typefind_header(const guint8* data, gsize size, guint* rate, guint* channels);

G_END_DECLS

#endif
