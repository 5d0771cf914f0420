// The C interfaces as a C program uses them: designated initialisers, the
// method-table macros, building and walking blob messages.
#include <libubus.h>

#include "c_interface.h"

static struct blob_buf reply;

static int serve_count(struct ubus_context *ctx, struct ubus_object *obj,
                       struct ubus_request_data *req, const char *method, struct blob_attr *msg) {
  (void)obj;
  (void)method;
  // The buffer is static and reused, so it is reset for each call; without this, fields of earlier
  // replies would still be in it.
  blob_buf_init(&reply, 0);
  blobmsg_add_u32(&reply, "members", (uint32_t)c_interface_count_members(msg));
  return ubus_send_reply(ctx, req, reply.head);
}

// The last enumerator sizes the policy table, so a new argument goes before it.
enum { COUNT_NAME, __COUNT_MAX };
static const struct blobmsg_policy count_policy[__COUNT_MAX] = {
    [COUNT_NAME] = {.name = "name", .type = BLOBMSG_TYPE_STRING},
};
static const struct ubus_method c_methods[] = {
    UBUS_METHOD("count", serve_count, count_policy),
};
static struct ubus_object_type c_type = UBUS_OBJECT_TYPE("c-object", c_methods);

struct ubus_object c_interface_object = {
    .name = "c-object",
    .type = &c_type,
    .methods = c_methods,
    .n_methods = ARRAY_SIZE(c_methods),
};

// Counts each attribute in the table, whether count_policy names it or not: {"name":"x","n":1}
// gives 2, and an empty table gives 0.
int c_interface_count_members(struct blob_attr *table) {
  struct blob_attr *pos;
  int rem, count = 0;
  blobmsg_for_each_attr(pos, table, rem) count++;
  return count;
}
