/* The bytes of a compressed file as the vlx library reads them: pulled
 * from the upstream element by offset, or from a copy gathered in memory. */
#ifndef GSTVLX_READER_H
#define GSTVLX_READER_H

#include <gst/gst.h>
#include <vlx.h>

G_BEGIN_DECLS

typedef struct GstVlxReader {
    GstPad* sinkpad;     /* pulled from when `data` is NULL (borrowed) */
    const guint8* data;  /* the gathered file, or NULL (borrowed) */
    guint64 size;        /* bytes of `data` */
    guint64 position;
    /* How the last pull ended: GST_FLOW_FLUSHING while a seek interrupts
     * the decoding, an error of the upstream element, or GST_FLOW_OK. */
    GstFlowReturn flow;
} GstVlxReader;

/* A reader over the upstream peer of `sinkpad`, active in pull mode. */
void gstvlx_reader_init_pull(GstVlxReader* reader, GstPad* sinkpad);

/* A reader over `size` bytes at `data`, which must outlive it. */
void gstvlx_reader_init_memory(GstVlxReader* reader, const guint8* data, guint64 size);

/* The callbacks that read through a GstVlxReader given as their `user`. */
const vlx_io* gstvlx_reader_io(void);

G_END_DECLS

#endif
