/* A compressed file decoded a window of whole frames at a time, the frames
 * of a window on as many threads as there are frames in it. Every thread
 * has a vlx_file of its own over the same bytes, so no two threads ever
 * share one. */
#ifndef GSTVLX_FRAMES_H
#define GSTVLX_FRAMES_H

#include <gst/gst.h>
#include <vlx.h>

G_BEGIN_DECLS

typedef struct GstVlxFrames GstVlxFrames;

/* Opens the file pulled through `sinkpad` (when `data` is NULL) or held in
 * the `size` bytes at `data` (which must outlive the object), to decode up
 * to `threads` frames at once (at least 1). NULL on failure, with the
 * library's code in `*error` and, when the cause was a pull that did not
 * succeed, its result in `*flow` (else GST_FLOW_OK). */
GstVlxFrames* gstvlx_frames_open(GstPad* sinkpad, const guint8* data, guint64 size,
                                 guint threads, int32_t* error, GstFlowReturn* flow);

/* Closes every file; NULL is ignored. */
void gstvlx_frames_free(GstVlxFrames* frames);

/* The file's properties and the file itself (for its tag); the file is
 * only to be used by the thread that decodes. */
const vlx_properties* gstvlx_frames_properties(const GstVlxFrames* frames);
vlx_file* gstvlx_frames_file(GstVlxFrames* frames);

/* The outcome of one frame of the window. */
typedef struct GstVlxFrameResult {
    gint32 frame;       /* index in the file */
    gint64 first_block; /* its first block */
    gint64 blocks;      /* its blocks */
    int32_t code;       /* VLX_OK, VLX_ERROR_INVALID_CHECKSUM, ... */
    GstFlowReturn flow; /* how its pulls ended, when code is VLX_ERROR_IO_READ */
} GstVlxFrameResult;

/* Decodes the frame holding `block` (0 ... total_blocks - 1) and the frames
 * after it, as many as there are threads, into the window. Returns the
 * number of frames decoded (0 past the end); `*results` points to their
 * outcomes (valid until the next call). A frame that failed its
 * checksum holds what the library delivered for it (silence from the
 * damage on); gstvlx_frames_silence() silences it whole. A frame that
 * failed for any other reason leaves the window empty after this call. */
guint gstvlx_frames_decode(GstVlxFrames* frames, gint64 block, const GstVlxFrameResult** results);

/* Overwrites window frame `index` (as in the results) with silence. */
void gstvlx_frames_silence(GstVlxFrames* frames, guint index);

/* Whether `block` is in the window. */
gboolean gstvlx_frames_holds(const GstVlxFrames* frames, gint64 block);

/* The decoded bytes of `block`, which must lie inside the window, and how
 * many blocks of the window follow it (itself included). */
const guint8* gstvlx_frames_at(const GstVlxFrames* frames, gint64 block, gint64* available);

G_END_DECLS

#endif
