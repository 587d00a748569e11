/*
 * Public interface of the configuration library: packages of typed
 * sections holding options, each a string or a list of strings.
 *
 * Names, members, member order, values and macros follow the established
 * libuci interface, so that code written for it compiles unchanged.
 */
#ifndef __LIBUCI_H
#define __LIBUCI_H

#ifdef __cplusplus
extern "C" {
#endif

#include "uci_config.h"

#include <stdbool.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdint.h>
#include <stddef.h>

#define UCI_CONFDIR "/etc/config"
#define UCI_SAVEDIR "/tmp/.uci"
#define UCI_CONF2DIR "/var/run/uci"
#define UCI_DIRMODE 0700
#define UCI_FILEMODE 0600

enum
{
	UCI_OK = 0,
	UCI_ERR_MEM,
	UCI_ERR_INVAL,
	UCI_ERR_NOTFOUND,
	UCI_ERR_IO,
	UCI_ERR_PARSE,
	UCI_ERR_DUPLICATE,
	UCI_ERR_UNKNOWN,
	UCI_ERR_LAST
};

struct uci_list;
struct uci_list
{
	struct uci_list *next;
	struct uci_list *prev;
};

struct uci_ptr;
struct uci_element;
struct uci_package;
struct uci_section;
struct uci_option;
struct uci_delta;
struct uci_context;
struct uci_backend;
struct uci_parse_option;
struct uci_parse_context;

/* Context: allocation and release. */
extern struct uci_context *uci_alloc_context(void);
extern void uci_free_context(struct uci_context *ctx);

/* Error reporting: print, or return a heap string the caller frees. */
extern void uci_perror(struct uci_context *ctx, const char *str);
extern void uci_get_errorstr(struct uci_context *ctx, char **dest, const char *str);

/* Parse a config stream into one or more packages. */
extern int uci_import(struct uci_context *ctx, FILE *stream, const char *name,
		      struct uci_package **package, bool single);

/* Write a package (or, for NULL, every loaded package) as config text. */
extern int uci_export(struct uci_context *ctx, FILE *stream,
		      struct uci_package *package, bool header);

extern int uci_load(struct uci_context *ctx, const char *name,
		    struct uci_package **package);
extern int uci_unload(struct uci_context *ctx, struct uci_package *p);

/*
 * Resolve a lookup record, from its name fields or from "pkg.sec.opt=val"
 * text (which is split in place); extended allows @type[index] sections.
 */
extern int uci_lookup_ptr(struct uci_context *ctx, struct uci_ptr *ptr,
			  char *str, bool extended);

/* Change operations on a resolved (or resolvable) lookup record. */
extern int uci_add_section(struct uci_context *ctx, struct uci_package *p,
			   const char *type, struct uci_section **res);
extern int uci_set(struct uci_context *ctx, struct uci_ptr *ptr);
extern int uci_add_list(struct uci_context *ctx, struct uci_ptr *ptr);
extern int uci_del_list(struct uci_context *ctx, struct uci_ptr *ptr);
extern int uci_reorder_section(struct uci_context *ctx, struct uci_section *s,
			       int pos);
extern int uci_rename(struct uci_context *ctx, struct uci_ptr *ptr);
extern int uci_delete(struct uci_context *ctx, struct uci_ptr *ptr);

/* Pending changes: write them to the save directory, or drop them. */
extern int uci_save(struct uci_context *ctx, struct uci_package *p);
extern int uci_commit(struct uci_context *ctx, struct uci_package **p,
		      bool overwrite);

/*
 * The same commit as uci_commit; in addition the committed package is
 * recorded in the system log.
 */
extern int uci_logged_commit(struct uci_context *ctx, struct uci_package **p,
			     bool overwrite);

extern int uci_list_configs(struct uci_context *ctx, char ***list);
extern int uci_set_savedir(struct uci_context *ctx, const char *dir);
extern int uci_set_confdir(struct uci_context *ctx, const char *dir);
extern int uci_set_conf2dir(struct uci_context *ctx, const char *dir);
extern int uci_add_delta_path(struct uci_context *ctx, const char *dir);
extern int uci_revert(struct uci_context *ctx, struct uci_ptr *ptr);

extern int uci_parse_argument(struct uci_context *ctx, FILE *stream,
			      char **str, char **result);
extern int uci_set_backend(struct uci_context *ctx, const char *name);
extern bool uci_validate_text(const char *str);
extern int uci_parse_ptr(struct uci_context *ctx, struct uci_ptr *ptr,
			 char *str);
extern int uci_lookup_next(struct uci_context *ctx, struct uci_element **e,
			   struct uci_list *list, const char *name);
extern void uci_parse_section(struct uci_section *s,
			      const struct uci_parse_option *opts, int n,
			      struct uci_option **tb);
extern uint32_t uci_hash_options(struct uci_option **tb, int n);

enum uci_type {
	UCI_TYPE_UNSPEC = 0,
	UCI_TYPE_DELTA = 1,
	UCI_TYPE_PACKAGE = 2,
	UCI_TYPE_SECTION = 3,
	UCI_TYPE_OPTION = 4,
	UCI_TYPE_PATH = 5,
	UCI_TYPE_BACKEND = 6,
	UCI_TYPE_ITEM = 7,
	UCI_TYPE_HOOK = 8,
};

enum uci_option_type {
	UCI_TYPE_STRING = 0,
	UCI_TYPE_LIST = 1,
};

enum uci_flags {
	UCI_FLAG_STRICT = (1 << 0),
	UCI_FLAG_PERROR = (1 << 1),
	UCI_FLAG_EXPORT_NAME = (1 << 2),
	UCI_FLAG_SAVED_DELTA = (1 << 3),
};

struct uci_element
{
	struct uci_list list;
	enum uci_type type;
	char *name;
};

struct uci_backend
{
	struct uci_element e;
	char **(*list_configs)(struct uci_context *ctx);
	struct uci_package *(*load)(struct uci_context *ctx, const char *name);
	void (*commit)(struct uci_context *ctx, struct uci_package **p,
		       bool overwrite);

	/* private */
	const void *ptr;
	void *priv;
};

struct uci_context
{
	/* loaded packages, in load order */
	struct uci_list root;

	/* parser state of the last failed parse, for error messages */
	struct uci_parse_context *pctx;

	struct uci_backend *backend;
	struct uci_list backends;

	enum uci_flags flags;

	char *confdir;
	char *savedir;
	char *conf2dir;

	/* directories searched for delta files */
	struct uci_list delta_path;

	/* private */
	int err;
	const char *func;
	jmp_buf trap;
	bool internal, nested;
	char *buf;
	int bufsz;
};

struct uci_package
{
	struct uci_element e;
	struct uci_list sections;
	struct uci_context *ctx;
	bool has_delta;
	bool uses_conf2;
	char *path;

	/* private */
	struct uci_backend *backend;
	void *priv;
	int n_section;
	struct uci_list delta;
	struct uci_list saved_delta;
};

struct uci_section
{
	struct uci_element e;
	struct uci_list options;
	struct uci_package *package;
	bool anonymous;
	char *type;
};

struct uci_option
{
	struct uci_element e;
	struct uci_section *section;
	enum uci_option_type type;
	union {
		struct uci_list list;
		char *string;
	} v;
};

enum uci_command {
	UCI_CMD_ADD,
	UCI_CMD_REMOVE,
	UCI_CMD_CHANGE,
	UCI_CMD_RENAME,
	UCI_CMD_REORDER,
	UCI_CMD_LIST_ADD,
	UCI_CMD_LIST_DEL,
	__UCI_CMD_MAX,
	__UCI_CMD_LAST = __UCI_CMD_MAX - 1
};
extern const char uci_command_char[];

struct uci_delta
{
	struct uci_element e;
	enum uci_command cmd;
	char *section;
	char *value;
};

struct uci_ptr
{
	enum uci_type target;
	enum {
		UCI_LOOKUP_DONE = (1 << 0),
		UCI_LOOKUP_COMPLETE = (1 << 1),
		UCI_LOOKUP_EXTENDED = (1 << 2),
	} flags;

	struct uci_package *p;
	struct uci_section *s;
	struct uci_option *o;
	struct uci_element *last;

	const char *package;
	const char *section;
	const char *option;
	const char *value;
};

struct uci_parse_option {
	const char *name;
	enum uci_option_type type;
};

/* Walk a list; the element must not be removed inside the loop. */
#define uci_foreach_element(_list, _ptr)			\
	for (_ptr = list_to_element((_list)->next);		\
	     &_ptr->list != (_list);				\
	     _ptr = list_to_element(_ptr->list.next))

/* Walk a list; the body may free the current element. */
#define uci_foreach_element_safe(_list, _tmp, _ptr)		\
	for (_ptr = list_to_element((_list)->next),		\
	     _tmp = list_to_element(_ptr->list.next);		\
	     &_ptr->list != (_list);				\
	     _ptr = _tmp, _tmp = list_to_element(_ptr->list.next))

#define uci_list_empty(list) ((list)->next == (list))

#ifndef container_of
#define container_of(ptr, type, member) \
	((type *)(((char *)(ptr)) - offsetof(type, member)))
#endif

#define list_to_element(ptr) container_of(ptr, struct uci_element, list)

#define uci_type_backend UCI_TYPE_BACKEND
#define uci_type_delta UCI_TYPE_DELTA
#define uci_type_package UCI_TYPE_PACKAGE
#define uci_type_section UCI_TYPE_SECTION
#define uci_type_option UCI_TYPE_OPTION

#ifdef UCI_DEBUG_TYPECAST
/* Checked casts: report a mismatch on stderr, then cast anyway. */
static const char *const uci_type_names[] = {
	NULL, "delta", "package", "section", "option", NULL, "backend",
};

static inline const char *uci_type_name(unsigned int type)
{
	if (type < sizeof(uci_type_names) / sizeof(uci_type_names[0]) && uci_type_names[type])
		return uci_type_names[type];
	return "unknown";
}

#define UCI_CHECKED_CAST(kind, TYPE)						\
	static inline struct uci_##kind *uci_to_##kind(struct uci_element *e)	\
	{									\
		if (e->type != TYPE)						\
			fprintf(stderr, "Invalid typecast from '%s' to '%s'\n",	\
				uci_type_name(e->type), uci_type_name(TYPE));	\
		return container_of(e, struct uci_##kind, e);			\
	}
UCI_CHECKED_CAST(backend, UCI_TYPE_BACKEND)
UCI_CHECKED_CAST(delta, UCI_TYPE_DELTA)
UCI_CHECKED_CAST(package, UCI_TYPE_PACKAGE)
UCI_CHECKED_CAST(section, UCI_TYPE_SECTION)
UCI_CHECKED_CAST(option, UCI_TYPE_OPTION)
#undef UCI_CHECKED_CAST
#else
#define uci_to_backend(ptr) container_of(ptr, struct uci_backend, e)
#define uci_to_delta(ptr) container_of(ptr, struct uci_delta, e)
#define uci_to_package(ptr) container_of(ptr, struct uci_package, e)
#define uci_to_section(ptr) container_of(ptr, struct uci_section, e)
#define uci_to_option(ptr) container_of(ptr, struct uci_option, e)
#endif

/* Address just past *ptr, where a record's inline text is kept. */
#define uci_dataptr(ptr) \
	(((char *)ptr) + sizeof(*ptr))

/*
 * Find a loaded element by name, through uci_lookup_next: ctx->err becomes
 * UCI_ERR_NOTFOUND or 0.  Nothing is ever loaded.
 */
static inline struct uci_package *
uci_lookup_package(struct uci_context *ctx, const char *name)
{
	struct uci_element *found = NULL;

	return uci_lookup_next(ctx, &found, &ctx->root, name) ? NULL
							       : uci_to_package(found);
}

static inline struct uci_section *
uci_lookup_section(struct uci_context *ctx, struct uci_package *p, const char *name)
{
	struct uci_element *found = NULL;

	return uci_lookup_next(ctx, &found, &p->sections, name) ? NULL
								 : uci_to_section(found);
}

static inline struct uci_option *
uci_lookup_option(struct uci_context *ctx, struct uci_section *s, const char *name)
{
	struct uci_element *found = NULL;

	return uci_lookup_next(ctx, &found, &s->options, name) ? NULL
								: uci_to_option(found);
}

/* The text of a string option, or NULL for a list or a missing option. */
static inline const char *
uci_lookup_option_string(struct uci_context *ctx, struct uci_section *s, const char *name)
{
	struct uci_option *o = uci_lookup_option(ctx, s, name);

	return (o && o->type == UCI_TYPE_STRING) ? o->v.string : NULL;
}

#ifndef BITS_PER_LONG
#define BITS_PER_LONG (8 * sizeof(unsigned long))
#endif

static inline void uci_bitfield_set(unsigned long *bits, int bit)
{
	bits[bit / BITS_PER_LONG] |= (1UL << (bit % BITS_PER_LONG));
}

#ifdef __cplusplus
}
#endif

#endif
