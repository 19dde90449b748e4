// A stored layout bound to a form class: each way a layout can disagree with the class it builds is a
// failure naming the layout's line and what is wrong, and no half-built form is left to use.
#include "platform/Dialogs.h"
#include "platform/Forms.h"
#include "platform/StdCtrls.h"
#include "platform/SysUtils.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Hands ReadLayout a table of its component fields and one of its handlers, which is how names in
// the text get matched to members of the class. The reading happens inside the constructor, so an
// EReadError thrown there leaves no form object behind, and the test can check the message knowing
// that nothing was built.
class TBoundForm : public TForm {
public:
    // The member names are repeated as strings in the constructor's table, so a rename has to be
    // made in both places.
    TButton* Button1 = nullptr;
    TMemo* Memo1 = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;
    void Button1Click(TObject*) {}
    TBoundForm(TComponent* owner, std::string_view layout) : TForm(owner)
    {
        // The tables are the same for each form of this class, so they are static and built at
        // compile time; the instance being filled is passed separately, as the object ReadLayout
        // is called on.
        static constexpr TPublishedField<TBoundForm> fields[] = {
            Field<&TBoundForm::Button1>("Button1"), Field<&TBoundForm::Memo1>("Memo1"),
            Field<&TBoundForm::OpenDialog1>("OpenDialog1")};
        static constexpr TPublishedHandler<TBoundForm> handlers[] = {
            {"Button1Click", &TBoundForm::Button1Click}};
        static constexpr TPublished<TBoundForm> published{fields, handlers};
        ReadLayout(layout, published);
    }
    const char* ClassName() const override { return "TBoundForm"; }
};

// The form's object around one child, the child's lines given.
std::string WithChild(const std::string& child)
{
    return "object Form1: TBoundForm\n  Caption = 'x'\n" + child + "end\n";
}

TEST(FormBinding, EachDisagreementNamesTheLineAndTheFault)
{
    const struct {
        const char* Title;
        std::string Layout;
        const char* Message;
    } cases[] = {
        {"a class nobody registered", WithChild("  object Button1: TNothing\n  end\n"),
         "Layout line 3: class TNothing not found"},
        {"a component the form has no field for", WithChild("  object Button9: TButton\n  end\n"),
         "Layout line 3: field Button9 not found"},
        {"a field of another class", WithChild("  object Button1: TMemo\n  end\n"),
         "Layout line 3: field Button1 is not of class TMemo"},
        {"the same component twice",
         WithChild("  object Button1: TButton\n  end\n  object Button1: TButton\n  end\n"),
         "Layout line 5: a component named Button1 already exists"},
        {"a handler the form lacks", WithChild("  object Button1: TButton\n    OnClick = Nothing\n  end\n"),
         "Layout line 4: handler Nothing not found"},
        {"an event given a value", WithChild("  object Button1: TButton\n    OnClick = 5\n  end\n"),
         "Layout line 4: event OnClick must name a handler"},
        {"a property the class lacks", WithChild("  object Button1: TButton\n    Colour = 5\n  end\n"),
         "Layout line 4: property TButton.Colour does not exist"},
        {"a value of the wrong kind", WithChild("  object Button1: TButton\n    Left = 'ten'\n  end\n"),
         "Layout line 4: Invalid value for property Left: an integer expected"},
        {"a component that holds none",
         WithChild("  object OpenDialog1: TOpenDialog\n    object Memo1: TMemo\n    end\n  end\n"),
         "Layout line 3: TOpenDialog cannot hold other components"},
        {"a field left without a component", WithChild("  object Button1: TButton\n  end\n"),
         "Layout line 1: field Memo1 has no component in the layout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        try {
            TBoundForm form(nullptr, c.Layout);
            // A non-fatal failure, so the remaining cases still run after a bad layout is
            // accepted.
            ADD_FAILURE() << "the layout was taken";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
    // The same form with a layout that agrees with it is built.
    TBoundForm form(nullptr,
                    WithChild("  object Button1: TButton\n    OnClick = Button1Click\n  end\n"
                              "  object Memo1: TMemo\n  end\n  object OpenDialog1: TOpenDialog\n  end\n"));
    EXPECT_NE(form.Button1, nullptr);
    EXPECT_NE(form.Memo1, nullptr);
    EXPECT_NE(form.OpenDialog1, nullptr);
}

} // namespace
