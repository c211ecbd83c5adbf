// The list's face to screen readers: the toolkit's table accessible with a state it can hold.
#include "platform/wx/WxListAccessible.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

namespace platform::wx {

namespace {

/// The toolkit's table accessible, and the state set it gives while held (null: none held).
struct ListAccessible {
    GtkTreeViewAccessible parent;
    AtkStateSet* held;
};

struct ListAccessibleClass {
    GtkTreeViewAccessibleClass parent;
};

AtkObjectClass* g_parentClass = nullptr;

/// The tree view's record of its accessible, which it keeps without making one: a pointer the
/// accessible clears when it goes (a view's accessible may go before the view).
GQuark SlotQuark() {
    static const GQuark quark = g_quark_from_static_string("sitequill-list-accessible");
    return quark;
}

ListAccessible* Peek(GtkTreeView* view) {
    auto* slot = static_cast<AtkObject**>(g_object_get_qdata(G_OBJECT(view), SlotQuark()));
    return slot && *slot ? reinterpret_cast<ListAccessible*>(*slot) : nullptr;
}

void FreeSlot(gpointer data) {
    auto** slot = static_cast<AtkObject**>(data);
    if (*slot)
        g_object_remove_weak_pointer(G_OBJECT(*slot), reinterpret_cast<gpointer*>(slot));
    g_free(slot);
}

void Initialize(AtkObject* object, gpointer widget) {
    g_parentClass->initialize(object, widget);
    reinterpret_cast<ListAccessible*>(object)->held = nullptr;
    auto** slot = g_new0(AtkObject*, 1);
    *slot = object;
    g_object_add_weak_pointer(G_OBJECT(object), reinterpret_cast<gpointer*>(slot));
    g_object_set_qdata_full(G_OBJECT(widget), SlotQuark(), slot, FreeSlot);
}

AtkStateSet* RefStateSet(AtkObject* object) {
    if (AtkStateSet* held = reinterpret_cast<ListAccessible*>(object)->held)
        return ATK_STATE_SET(g_object_ref(held));
    return g_parentClass->ref_state_set(object);
}

void Finalize(GObject* object) {
    if (AtkStateSet* held = reinterpret_cast<ListAccessible*>(object)->held)
        g_object_unref(held);
    G_OBJECT_CLASS(g_parentClass)->finalize(object);
}

void ClassInit(gpointer klass, gpointer) {
    g_parentClass = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
    ATK_OBJECT_CLASS(klass)->initialize = Initialize;
    ATK_OBJECT_CLASS(klass)->ref_state_set = RefStateSet;
    G_OBJECT_CLASS(klass)->finalize = Finalize;
}

GType ListAccessibleType() {
    static const GType type = g_type_register_static_simple(
        GTK_TYPE_TREE_VIEW_ACCESSIBLE, "SitequillListAccessible", sizeof(ListAccessibleClass),
        ClassInit, sizeof(ListAccessible), nullptr, static_cast<GTypeFlags>(0));
    return type;
}

}  // namespace

void UseListAccessible() {
    static const bool done = [] {
        auto* treeViews = static_cast<GtkWidgetClass*>(g_type_class_ref(GTK_TYPE_TREE_VIEW));
        gtk_widget_class_set_accessible_type(treeViews, ListAccessibleType());
        return true;
    }();
    (void)done;
}

HeldAccessibleState::HeldAccessibleState(GtkTreeView* view) : m_view(view) {
    if (ListAccessible* accessible = Peek(m_view); accessible && !accessible->held)
        accessible->held = g_parentClass->ref_state_set(ATK_OBJECT(accessible));
    else
        m_view = nullptr;  // no accessible, or held already by an outer hold
}

HeldAccessibleState::~HeldAccessibleState() {
    if (!m_view)
        return;
    if (ListAccessible* accessible = Peek(m_view); accessible && accessible->held) {
        g_object_unref(accessible->held);
        accessible->held = nullptr;
    }
}

}  // namespace platform::wx
