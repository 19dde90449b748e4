// The component model: owners that release what they own, names found among them, and the defaults of
// the hooks by which the stored layout sets properties and binds events.
#include "platform/Classes.h"

#include <algorithm>

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner)
{
    if (FOwner != nullptr)
        FOwner->FComponents.push_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (FOwner != nullptr)
        FOwner->RemoveComponent(this);
}

void TComponent::DestroyComponents()
{
    while (!FComponents.empty()) {
        TComponent* last = FComponents.back();
        FComponents.pop_back();
        // With the owner cleared, the component's destructor skips RemoveComponent; its entry is
        // already popped.
        last->FOwner = nullptr;
        delete last;
    }
}

void TComponent::RemoveComponent(TComponent* component)
{
    std::erase(FComponents, component);
}

TComponent* TComponent::FindComponent(std::string_view name) const
{
    // Searches directly owned components only; case matters, and among duplicates the earliest
    // created wins.
    auto it = std::find_if(FComponents.begin(), FComponents.end(),
                           [name](const TComponent* c) { return c->Name() == name; });
    return it == FComponents.end() ? nullptr : *it;
}

bool TComponent::SetProperty(std::string_view name, const TLayoutValue&)
{
    // Reports the name as known but does not store the value.
    return name == "Name";
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): overrides take the handler to keep it
bool TComponent::SetEvent(std::string_view, TNotifyEvent)
{
    return false;
}
