/*
 * Recognises a compressed audio file from its first 32 bytes and suggests caps for it. GStreamer
 * calls find_type(), once registered, with a view of the stream; it peeks the header and leaves
 * the decision to gstvlx_typefind_header(), which touches no GStreamer object and so can also be
 * used on plain bytes.
 */
#include "gstvlx_typefind.h"

#include <string.h>

#include <vlx.h>

/* The fields the check reads, little-endian:
 *
 *   offset  width  field
 *   0       4      magic "VLX "
 *   4       2      format version, VLX_FORMAT_OLDEST_READ ... VLX_FORMAT_WRITTEN
 *   6       2      level, a multiple of 1000 from 1000 to 6000
 *   8       2      format flags: bit 0 (8-bit) and bit 3 (24-bit) exclusive
 *   10      2      channels, 1 or 2
 *   12      4      sample rate, not zero
 *   24      4      total frames, zero while a compression runs
 */
#define HEADER_BYTES 32

/* Built byte by byte, so neither the host's byte order nor the alignment of `p` matters: E8 03
   gives 0x03E8, or 1000. */
static guint read16(const guint8* p) { return (guint)p[0] | (guint)p[1] << 8; }

static guint32 read32(const guint8* p) {
    return (guint32)p[0] | (guint32)p[1] << 8 | (guint32)p[2] << 16 | (guint32)p[3] << 24;
}

guint gstvlx_typefind_header(const guint8* data, gsize size, guint* rate, guint* channels) {
    if (data == NULL || size < HEADER_BYTES) return 0;
    if (memcmp(data, "VLX ", 4) != 0) return 0;
    const guint version = read16(data + 4);
    const guint level = read16(data + 6);
    const guint flags = read16(data + 8);
    const guint channel_count = read16(data + 10);
    const guint32 sample_rate = read32(data + 12);
    const guint32 frames = read32(data + 24);
    if (version < VLX_FORMAT_OLDEST_READ || version > VLX_FORMAT_WRITTEN) return 0;
    if (level < 1000 || level > 6000 || level % 1000 != 0) return 0;
    if ((flags & 1) != 0 && (flags & 8) != 0) return 0;
    if (channel_count != 1 && channel_count != 2) return 0;
    /* The caps carry the rate as a signed gint, so a value above G_MAXINT would turn negative
       there. */
    if (sample_rate == 0 || sample_rate > G_MAXINT) return 0;
    /* Written only after every check has passed, so a rejected header leaves the caller's values
       alone; either pointer may be NULL. */
    if (rate) *rate = sample_rate;
    if (channels) *channels = channel_count;
    return frames == 0 ? GST_TYPE_FIND_POSSIBLE : GST_TYPE_FIND_MAXIMUM;
}

static void find_type(GstTypeFind* find, gpointer user) {
    (void)user;
    const guint8* data = gst_type_find_peek(find, 0, HEADER_BYTES);
    guint rate = 0;
    guint channels = 0;
    /* The peek gives NULL when the stream is shorter than a header; size 0 then makes the check
       return 0. */
    const guint probability = gstvlx_typefind_header(data, data ? HEADER_BYTES : 0, &rate, &channels);
    if (probability == 0) return;
    GstCaps* caps = gst_caps_new_simple(GSTVLX_MEDIA_TYPE, "rate", G_TYPE_INT, (gint)rate,
                                        "channels", G_TYPE_INT, (gint)channels, NULL);
    gst_type_find_suggest(find, probability, caps);
    /* The suggestion does not take over this reference, so it is dropped here. */
    gst_caps_unref(caps);
}

gboolean gstvlx_typefind_register(GstPlugin* plugin) {
    GstCaps* caps = gst_caps_new_empty_simple(GSTVLX_MEDIA_TYPE);
    const gboolean done = gst_type_find_register(plugin, "vlx_typefind", GST_RANK_PRIMARY,
                                                 find_type, "orq", caps, NULL, NULL);
    gst_caps_unref(caps);
    return done;
}
