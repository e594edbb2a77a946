// The application module's entry point, called by the engine.
#include "engine/engine_api.h"
#include "platform/method_channel.h"
#include "root/app_startup.h"
#include "root/kalmo_vessa_app.h"

extern "C" __attribute__((visibility("default"))) QWidget* kalmo_vessa_app_main(const kv::EngineApi* api) {
    if (!api) return nullptr;
    kv::MethodChannel::setDefaultMessenger(api->messenger);
    kv::AppStartup startup;
    startup.setToolkitErrorHandler = api->setToolkitErrorHandler;
    return startup.run();
}
