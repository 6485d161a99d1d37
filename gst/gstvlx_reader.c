/*
 * Feeds a vlx_io set of callbacks from one of two sources: upstream pulls, or a file already held
 * in memory. An init function must fill the reader before it is handed over as `user`; after that,
 * each callback looks at `data` to choose the source, NULL meaning pull. Reads and seeks share
 * `position`, which a read moves on by the bytes it really delivered.
 */
#include "gstvlx_reader.h"

#include <string.h>

void gstvlx_reader_init_pull(GstVlxReader* reader, GstPad* sinkpad) {
    memset(reader, 0, sizeof *reader);
    reader->sinkpad = sinkpad;
    reader->flow = GST_FLOW_OK;
}

void gstvlx_reader_init_memory(GstVlxReader* reader, const guint8* data, guint64 size) {
    memset(reader, 0, sizeof *reader);
    reader->data = data;
    reader->size = size;
    reader->flow = GST_FLOW_OK;
}

/* One pull: the upstream element may deliver less than asked near the end
 * and nothing (EOS) at it, which is the library's end of file. */
static int64_t pull_bytes(GstVlxReader* reader, void* buffer, int64_t size) {
    /* A pull takes a guint length, so a larger request is cut to G_MAXUINT and the return value
       tells how much came. */
    const guint want = size > (int64_t)G_MAXUINT ? G_MAXUINT : (guint)size;
    GstBuffer* pulled = NULL;
    const GstFlowReturn flow = gst_pad_pull_range(reader->sinkpad, reader->position, want, &pulled);
    if (flow == GST_FLOW_EOS) return 0;
    if (flow != GST_FLOW_OK) {
        /* The callback can return no more than -1, so the cause is kept here for the reader's
           owner. */
        reader->flow = flow;
        return -1;
    }
    const gsize got = gst_buffer_extract(pulled, 0, buffer, want);
    gst_buffer_unref(pulled);
    reader->position += got;
    return (int64_t)got;
}

static int64_t read_bytes(void* user, void* buffer, int64_t size) {
    GstVlxReader* reader = user;
    if (size <= 0) return 0;
    if (reader->data == NULL) return pull_bytes(reader, buffer, size);
    if (reader->position >= reader->size) return 0;
    /* With 10 bytes held and `position` 7, a request for 4096 copies 3, and the next one returns
       0. */
    const guint64 left = reader->size - reader->position;
    const guint64 got = (guint64)size < left ? (guint64)size : left;
    memcpy(buffer, reader->data + reader->position, (gsize)got);
    reader->position += got;
    return (int64_t)got;
}

static int32_t seek_to(void* user, int64_t offset) {
    GstVlxReader* reader = user;
    if (offset < 0) return -1;
    reader->position = (guint64)offset;
    return 0;
}

static int64_t total_bytes(void* user) {
    GstVlxReader* reader = user;
    if (reader->data != NULL) return (int64_t)reader->size;
    gint64 size = -1;
    if (!gst_pad_peer_query_duration(reader->sinkpad, GST_FORMAT_BYTES, &size)) return -1;
    return size;
}

static const vlx_io READER_IO = {read_bytes, seek_to, total_bytes, NULL};

const vlx_io* gstvlx_reader_io(void) { return &READER_IO; }
