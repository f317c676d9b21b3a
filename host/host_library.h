// What the stand-in host libraries (quelmar, dostrel) export: the functions the filter
// links, and nothing else of theirs on Windows, where one export so marked turns off
// the export of every other name.
#pragma once

#ifdef _WIN32
#define PNGF_HOST_LIBRARY_EXPORT __declspec(dllexport)
#else
#define PNGF_HOST_LIBRARY_EXPORT __attribute__((visibility("default")))
#endif
