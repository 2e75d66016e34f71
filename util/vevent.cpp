// VEvent over the platform event.
#include <v2util/vevent.h>

#include <platform/event.h>

// Wraps a platform event that can be set, reset and waited on. The platform type stays inside this
// structure, and the methods pass their calls and results straight through.
struct VEvent::Impl {
  platform::Event event;
};

VEvent::VEvent(bool manualReset, bool initiallySet)
    : m_upImpl(std::make_unique<Impl>(Impl{platform::Event(
          manualReset ? platform::EventReset::Manual : platform::EventReset::Auto, initiallySet)})) {}

// Defined here, where Impl is complete and can be destroyed.
VEvent::~VEvent() = default;

bool VEvent::Set() {
  return m_upImpl->event.Set();
}

bool VEvent::Reset() {
  return m_upImpl->event.Reset();
}

bool VEvent::Wait(unsigned timeoutMs) {
  return m_upImpl->event.Wait(timeoutMs);
}

// The event stays owned by Impl; the pointer must not outlive it.
void *VEvent::Handle() const {
  return &m_upImpl->event;
}
