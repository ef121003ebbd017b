/*
 * Turns Qt's network information into the monitor's status values and passes them to one handler.
 * startMonitoring() stores the handler and queues the setup on the main thread, which reports the
 * current status and then every change of reachability or transport medium. The setup block and
 * the Qt connections hold the shared Impl weakly, so they do not keep it alive once the monitor is
 * gone.
 */
#include "QuilleryKit/Network/SystemNetworkReachabilityMonitor.h"

#include "platform/foundation/DispatchQueue.h"

#include <QNetworkInformation>
#include <QObject>
#include <QPointer>

#include <mutex>

namespace {

NetworkReachabilityMonitor::Status statusFrom(const QNetworkInformation& info) {
    switch (info.reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return NetworkReachabilityMonitor::Status::NotReachable;
    case QNetworkInformation::Reachability::Unknown:
        return NetworkReachabilityMonitor::Status::Unknown;
    // Every other reachability counts as reachable, and any medium but cellular, Ethernet
    // included, is reported as WiFi.
    default:
        return info.transportMedium() == QNetworkInformation::TransportMedium::Cellular
                   ? NetworkReachabilityMonitor::Status::ReachableViaWWAN
                   : NetworkReachabilityMonitor::Status::ReachableViaWiFi;
    }
}

QNetworkInformation* loadedNetworkInformation() {
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    return QNetworkInformation::instance();
}

} // namespace

struct SystemNetworkReachabilityMonitor::Impl {
    std::mutex mutex;
    StatusHandler handler;
    QPointer<QObject> context; // on the main thread; its connection ends with it

    // The handler runs under the mutex, so the destructor waits for a call in progress and none
    // follows it. The mutex is not recursive: a handler must not restart or destroy its monitor
    // from within the call.
    void deliver(Status status) {
        std::lock_guard lock(mutex);
        if (handler)
            handler(status);
    }
};

SystemNetworkReachabilityMonitor::SystemNetworkReachabilityMonitor() : d(std::make_shared<Impl>()) {}

SystemNetworkReachabilityMonitor::~SystemNetworkReachabilityMonitor() {
    {
        std::lock_guard lock(d->mutex);
        d->handler = nullptr;
    }
    if (platform::MainQueue::isCurrent()) {
        delete d->context.data();
        return;
    }
    // The context has to be deleted on the thread it lives on; this copy keeps Impl alive until
    // then.
    auto impl = d;
    platform::MainQueue::async([impl] { delete impl->context.data(); });
}

void SystemNetworkReachabilityMonitor::startMonitoring(StatusHandler handler) {
    {
        std::lock_guard lock(d->mutex);
        d->handler = std::move(handler);
    }
    std::weak_ptr<Impl> weak = d;
    platform::MainQueue::async([weak] {
        auto impl = weak.lock();
        if (!impl)
            return;
        QNetworkInformation* info = loadedNetworkInformation();
        if (!info) {
            impl->deliver(Status::Unknown);
            return;
        }
        // A repeated start replaces the context and so drops the earlier connections; otherwise
        // each change would be delivered twice.
        delete impl->context.data();
        impl->context = new QObject;
        auto onChange = [weak, info] {
            if (auto impl = weak.lock())
                impl->deliver(statusFrom(*info));
        };
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, impl->context, onChange);
        QObject::connect(info, &QNetworkInformation::transportMediumChanged, impl->context, onChange);
        impl->deliver(statusFrom(*info));
    });
}
