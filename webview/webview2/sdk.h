#pragma once

// Microsoft's WebView2 interfaces, as the SDK declares them. Only the WebView2 back end and its tests include this.
#include <windows.h>

#include <WebView2.h>
