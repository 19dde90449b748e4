#pragma once
// The component model: objects with a name and an owner that releases what it owns, and the hooks by
// which the stored layout sets their properties and binds their events.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct TLayoutValue;

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;

    virtual const char* ClassName() const { return "TObject"; }
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    // Releases the owned components, the last created first.
    ~TComponent() override;

    const char* ClassName() const override { return "TComponent"; }
    const std::string& Name() const { return FName; }
    void SetName(std::string name) { FName = std::move(name); }
    TComponent* Owner() const { return FOwner; }
    std::size_t ComponentCount() const { return FComponents.size(); }
    TComponent* Components(std::size_t index) const { return FComponents.at(index); }
    TComponent* FindComponent(std::string_view name) const;

    // Sets one property read from the stored layout; false when this class has no such property.
    // A value of the wrong kind throws EReadError.
    virtual bool SetProperty(std::string_view name, const TLayoutValue& value);
    // Binds one event read from the stored layout; false when this class has no such event.
    virtual bool SetEvent(std::string_view name, TNotifyEvent handler);
    // Called once every property of the layout has been set.
    virtual void Loaded() {}

protected:
    // Releases the owned components now, the last created first.
    void DestroyComponents();

private:
    void RemoveComponent(TComponent* component);

    std::string FName;
    TComponent* FOwner;
    std::vector<TComponent*> FComponents;
};
