/* vlxenc: raw PCM to a compressed audio file, written downstream and
 * completed at the end through a seek. */
#ifndef GSTVLX_ENC_H
#define GSTVLX_ENC_H

#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <vlx.h>

G_BEGIN_DECLS

#define GST_TYPE_VLX_ENC (gst_vlx_enc_get_type())
G_DECLARE_FINAL_TYPE(GstVlxEnc, gst_vlx_enc, GST, VLX_ENC, GstElement)

/* Properties:
 *   level    1000 (fast), 2000 (normal, the default), 3000, 4000, 5000 or
 *            6000, as vlx -c takes them
 *   threads  frames encoded at once, 1 (the default) ... 1024; 0 is one per
 *            processor. The bytes are the same at every count.
 *
 * Input: audio/x-raw U8, S16LE or S24LE, one or two channels interleaved,
 * any rate. The output is byte for byte what `vlx IN OUT -cLEVEL` writes
 * for the canonical WAV file of the same samples, followed by the tags that
 * reached the element (tag events and the tag setter interface) as an ORQ
 * tag. The header and the seek table are completed at the end through a
 * byte segment event, so the downstream element must be able to seek
 * (filesink can); one that says it cannot is refused before any work. */
struct _GstVlxEnc {
    GstElement element;
    GstPad* sinkpad;
    GstPad* srcpad;

    /* Properties, under the object lock. */
    gint level;
    gint threads;

    /* The streaming thread's. */
    vlx_encoder* encoder;
    GstAudioInfo audio_info;
    GstTagList* tags;       /* from upstream tag events */
    guint64 offset;         /* where the next write lands */
    GstFlowReturn flow;     /* how the last push downstream ended */
    gboolean seek_refused;  /* the downstream element did not take a seek */
    gboolean start_failed;  /* the error that stopped the start was posted */
    gboolean finished;
};

/* Registers "vlxenc" with `plugin`. */
gboolean gst_vlx_enc_register(GstPlugin* plugin);

G_END_DECLS

#endif
