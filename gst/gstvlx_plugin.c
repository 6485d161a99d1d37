/* The plugin "vlx": the type finder, vlxdec and vlxenc. */
#include <gst/gst.h>
#include <vlx.h>

#include "gstvlx_dec.h"
#include "gstvlx_enc.h"
#include "gstvlx_typefind.h"

static gboolean plugin_init(GstPlugin* plugin) {
    gboolean done = gstvlx_typefind_register(plugin);
    done = gst_vlx_dec_register(plugin) && done;
    done = gst_vlx_enc_register(plugin) && done;
    return done;
}

/* The plugin's name is the last part of its file name, libgstvlx.so. */
#define PACKAGE "vlx"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vlx,
                  "VLX lossless audio: type detection, decoder and encoder", plugin_init,
                  VLX_VERSION_STRING, "unknown", "vlx", "unknown")
