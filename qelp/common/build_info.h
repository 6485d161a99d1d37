#ifndef QELP_COMMON_BUILD_INFO_H
#define QELP_COMMON_BUILD_INFO_H

// Texts that name the maker. They are settings of the build: override them
// with -DQELP_MAKER_NOTICE=... and -DQELP_HOMEPAGE=... when packaging.
#ifndef QELP_MAKER_NOTICE
#define QELP_MAKER_NOTICE "block-sorting compressor, free software, no warranty"
#endif
#ifndef QELP_HOMEPAGE
#define QELP_HOMEPAGE "https://example.org/qelp"
#endif

#endif
