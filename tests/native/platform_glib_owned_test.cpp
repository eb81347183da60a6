// The GLib owners: a GObject reference is dropped once, by whoever holds it last.
#include <gtest/gtest.h>

#include <utility>

#include "platform/glib_owned.h"

namespace hc::platform {
namespace {

// Counts the objects finalised while it watches.
struct Finalised {
  int count = 0;
  void watch(GObject* object) {
    g_object_weak_ref(object, [](gpointer data, GObject*) { ++static_cast<Finalised*>(data)->count; }, this);
  }
};

GObject* new_object() { return G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)); }

TEST(GObjectRef, DropsItsReferenceOnceWhenItGoesOrIsReset) {
  Finalised gone;
  GObject* shared = new_object();
  gone.watch(shared);
  g_object_ref(shared);  // a second holder
  {
    GObjectRef<GObject> first(shared);
    GObjectRef<GObject> second(std::move(first));
    EXPECT_FALSE(first);
  }
  EXPECT_EQ(gone.count, 0);  // one reference dropped, not two
  EXPECT_EQ(shared->ref_count, 1u);

  GObjectRef<GObject> last(shared);
  GObject* other = new_object();
  gone.watch(other);
  last.reset(other);
  EXPECT_EQ(gone.count, 1);
  last.reset();
  EXPECT_EQ(gone.count, 2);
}

}  // namespace
}  // namespace hc::platform
