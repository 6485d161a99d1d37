/* vlxdec: compressed audio files to raw PCM, read by offset from the
 * upstream element, with sample-accurate seeking. */
#ifndef GSTVLX_DEC_H
#define GSTVLX_DEC_H

#include <gst/audio/audio.h>
#include <gst/base/gstadapter.h>
#include <gst/gst.h>

#include "gstvlx_frames.h"

G_BEGIN_DECLS

#define GST_TYPE_VLX_DEC (gst_vlx_dec_get_type())
G_DECLARE_FINAL_TYPE(GstVlxDec, gst_vlx_dec, GST, VLX_DEC, GstElement)

/* Properties:
 *   threads         frames decoded at once, 1 (the default) ... 64; 0 is one
 *                   per processor. The samples are the same at every count.
 *   conceal-damage  FALSE (the default): a frame that fails its checksum
 *                   ends the stream with an error naming it; TRUE: a
 *                   warning naming it, and silence in its place.
 *   gather-limit    the most bytes gathered in memory from an upstream
 *                   element that cannot be read by offset (default 64 MiB);
 *                   a longer stream is refused with an error.
 *
 * The element reads the file by offset (pull mode) whenever the upstream
 * element allows it, which seeking needs; otherwise it gathers the whole
 * stream first. Output: audio/x-raw in the file's own format (U8, S16LE or
 * S24LE), rate and channels, interleaved, in buffers of 4,608 blocks, on a
 * source pad added once the file is open. */
struct _GstVlxDec {
    GstElement element;
    GstPad* sinkpad;
    GstPad* srcpad;

    /* Properties, under the object lock. */
    gint threads;
    gboolean conceal_damage;
    guint64 gather_limit;
    /* The blocks of the open file, 0 until it is open: what queries and
     * seeks from other threads look at, under the object lock. */
    gint64 total;
    /* The last tags that came from upstream, under the object lock. */
    GstTagList* upstream_tags;

    /* Everything below belongs to the streaming thread: the task of the
     * sink pad, in pull mode or once a gathered stream is complete. Seeks
     * take that pad's stream lock before touching it. The source pad is
     * there from the opening of the file to the end of the stream. */
    gboolean pull_mode;
    GstAdapter* adapter;
    gboolean gather_refused; /* the stream went past the gather limit */
    gint64 plugging_since;   /* monotonic time the task first found its state locked */
    guint8* gathered;
    gsize gathered_size;
    GstVlxFrames* frames;
    GstAudioInfo audio_info;
    GstSegment segment;
    gboolean need_segment;
    gboolean discont;
    guint32 seqnum;
    gint64 position; /* next block to push */
    gint64 stop;     /* block at which the segment ends */
};

/* Registers "vlxdec" with `plugin` at the primary rank. */
gboolean gst_vlx_dec_register(GstPlugin* plugin);

G_END_DECLS

#endif
