// WebView2.h includes "EventToken.h"; MinGW-w64 ships the same header as eventtoken.h, and a cross build runs on
// a file system where case matters.
#include <eventtoken.h>
