#ifndef KV_ENGINE_EMBEDDING_H_
#define KV_ENGINE_EMBEDDING_H_

/* The one boundary between the Windows host and the engine inside the application module
 * ("data\app.so"). The module exports KV_ENGINE_EMBEDDING_SYMBOL, a function that answers the table
 * below; the host calls nothing else of it. Plain C, so that either side may be built by any
 * compiler. Texts are UTF-8 unless they are paths (UTF-16, as the system takes them). */

#include <stddef.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KvViewController* KvViewControllerRef;
typedef struct KvEngine* KvEngineRef;
typedef struct KvView* KvViewRef;
typedef struct KvPluginRegistrar* KvPluginRegistrarRef;

typedef void (*KvFrameCallback)(void* user_data);

/* Where the engine finds the application. Paths are absolute. */
typedef struct {
    size_t struct_size;
    const wchar_t* assets_path;   /* the module's asset folder */
    const wchar_t* icu_data_path; /* the ICU data file */
    const wchar_t* module_path;   /* the application module */
    const char* entry_point;      /* the module's entry point, NULL for the default */
    int argument_count;
    const char** arguments;       /* the entry point's arguments, UTF-8 */
} KvEngineProject;

typedef struct {
    size_t struct_size;
    /* A controller of a view of width by height physical pixels running `project`, or NULL. */
    KvViewControllerRef (*CreateViewController)(int width, int height, const KvEngineProject* project);
    /* Stops the engine and the application and destroys the view. */
    void (*DestroyViewController)(KvViewControllerRef controller);
    /* The controller's engine and view; NULL when the engine or the application did not start. */
    KvEngineRef (*GetEngine)(KvViewControllerRef controller);
    KvViewRef (*GetView)(KvViewControllerRef controller);
    /* The view's window, which the host makes the child content of its window. */
    HWND (*GetNativeWindow)(KvViewRef view);
    /* Offers a message of the host's top-level window to the engine first. Nonzero when the
     * engine handled it; `result` then holds the answer. */
    BOOL (*HandleTopLevelWindowProc)(KvViewControllerRef controller, HWND window, UINT message,
                                     WPARAM wparam, LPARAM lparam, LRESULT* result);
    /* Rereads the installed fonts after the system reported a change. */
    void (*ReloadSystemFonts)(KvEngineRef engine);
    /* Calls `callback` once, on the UI thread, after the next frame has been drawn. */
    BOOL (*SetNextFrameCallback)(KvEngineRef engine, KvFrameCallback callback, void* user_data);
    /* Schedules a frame even when nothing changed. */
    void (*ForceRedraw)(KvViewControllerRef controller);
    /* The registrar a native plugin registers itself with, by the plugin's name. */
    KvPluginRegistrarRef (*GetRegistrarForPlugin)(KvEngineRef engine, const char* plugin_name);
    /* Makes the engine's output streams follow the process's reopened standard streams. */
    void (*ResyncOutputStreams)(void);
} KvEngineEmbedding;

#define KV_ENGINE_EMBEDDING_SYMBOL "kalmo_vessa_engine_embedding"
typedef const KvEngineEmbedding* (*KvEngineEmbeddingEntry)(void);

#ifdef __cplusplus
}
#endif

#endif /* KV_ENGINE_EMBEDDING_H_ */
