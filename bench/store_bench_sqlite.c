/* The plain-C half of the store bench: the same work as store_bench does
 * through the library, written directly against sqlite3 on the same schema:
 * create N messages in transactions of 500 (item row, message parts, one
 * journal row each); read the first batch of a folder read (the journal
 * position, then STORE_BENCH_FETCH_BATCH items with their headers); read
 * the folder's headers in such batches, each freed before the next; read
 * every item with its header and keep them; set "\SEEN" on all in
 * transactions of 500 (reading each item's flags and revision first); move
 * all into a second folder in one transaction; delete them all by id in one transaction
 * (reading what the journal keeps of each first). Prints one line per step:
 * "<step> <seconds>", and "fetch-peak-kib <n>" for the header read.
 * Usage: store_bench_sqlite <database file> <count> */
#include "store_bench_common.h"

#include <sqlite3.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* The single connection of the program: main opens it once, before anything else runs SQL, and the
   helpers below reach it through this variable rather than a parameter. */
static sqlite3 *db;

/* Takes the reason from the connection's most recent error, so it has to be called before another
   SQLite call replaces that. It does not return, which is why callers carry on without a failure
   path; a transaction still open at that point is never committed. */
static void die(const char *what)
{
    fprintf(stderr, "store_bench_sqlite: %s: %s\n", what, sqlite3_errmsg(db));
    exit(1);
}

/* Runs a string of one or more statements separated by semicolons and stops at the first that
   fails. This is how the whole schema goes in with one call, and how transactions are opened and
   committed. */
static void exec(const char *sql)
{
    char *error = NULL;
    if (sqlite3_exec(db, sql, NULL, NULL, &error) != SQLITE_OK) {
        fprintf(stderr, "store_bench_sqlite: %s: %s\n", sql, error);
        exit(1);
    }
}

/* Compiles one statement, reading the SQL up to its terminating NUL (the -1). The caller owns the
   result and has to finalize it. On failure the SQL text itself serves as the label in the
   message. */
static sqlite3_stmt *prepare(const char *sql)
{
    sqlite3_stmt *stmt = NULL;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, NULL) != SQLITE_OK) {
        die(sql);
    }
    return stmt;
}

/* For statements that yield no rows: a returned row counts as a failure just as an error does. The
   reset is what lets a loop bind new values next time, since SQLite refuses a bind on a statement
   that was stepped and not reset. Bound values outlive the reset. */
static void step_done(sqlite3_stmt *stmt, const char *what)
{
    if (sqlite3_step(stmt) != SQLITE_DONE) {
        die(what);
    }
    sqlite3_reset(stmt);
}

/* Seconds as a fraction, for example 5 s and 250000000 ns give 5.25. The monotonic clock is not
   moved by changes to the wall clock, so only the difference of two calls has a meaning. */
static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* Needs an empty database, as no CREATE tolerates an existing table. The triggers keep
   collection_statistics in step with items: inserting an unseen item of size 2000 adds 1, 1 and
   2000 to count, unseen and size. An update of folder, seen or size takes the old values off the
   old folder and adds the new ones to the new folder, so the same trigger serves both flag changes
   and moves. foreign_keys has to be ON for the cascades to work; deleting an item then removes its
   item_parts row too. */
static const char *const schema =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA foreign_keys = ON;"
    "CREATE TABLE collections (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent_id INTEGER REFERENCES collections(id) ON DELETE CASCADE, name TEXT NOT NULL,"
    " remote_id TEXT NOT NULL DEFAULT '', resource TEXT NOT NULL DEFAULT '',"
    " content_mime_types TEXT NOT NULL DEFAULT '', rights INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " collection_id INTEGER NOT NULL REFERENCES collections(id) ON DELETE CASCADE,"
    " remote_id TEXT NOT NULL DEFAULT '', mime_type TEXT NOT NULL, revision INTEGER NOT NULL DEFAULT 0,"
    " size INTEGER NOT NULL DEFAULT 0, mtime INTEGER NOT NULL, flags BLOB NOT NULL DEFAULT '',"
    " seen INTEGER NOT NULL DEFAULT 0, has_payload INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX items_collection ON items(collection_id);"
    "CREATE TABLE collection_statistics (collection_id INTEGER PRIMARY KEY REFERENCES collections(id)"
    " ON DELETE CASCADE, count INTEGER NOT NULL DEFAULT 0, unseen INTEGER NOT NULL DEFAULT 0,"
    " size INTEGER NOT NULL DEFAULT 0);"
    "CREATE TRIGGER collection_statistics_create AFTER INSERT ON collections BEGIN"
    " INSERT INTO collection_statistics (collection_id) VALUES (NEW.id); END;"
    "CREATE TRIGGER collection_statistics_item_insert AFTER INSERT ON items BEGIN"
    " UPDATE collection_statistics SET count = count + 1, unseen = unseen + (NEW.seen = 0), size = size + NEW.size"
    " WHERE collection_id = NEW.collection_id; END;"
    "CREATE TRIGGER collection_statistics_item_delete AFTER DELETE ON items BEGIN"
    " UPDATE collection_statistics SET count = count - 1, unseen = unseen - (OLD.seen = 0), size = size - OLD.size"
    " WHERE collection_id = OLD.collection_id; END;"
    "CREATE TRIGGER collection_statistics_item_update AFTER UPDATE OF collection_id, seen, size ON items"
    " WHEN OLD.collection_id IS NOT NEW.collection_id OR OLD.seen IS NOT NEW.seen OR OLD.size IS NOT NEW.size BEGIN"
    " UPDATE collection_statistics SET count = count - 1, unseen = unseen - (OLD.seen = 0), size = size - OLD.size"
    " WHERE collection_id = OLD.collection_id;"
    " UPDATE collection_statistics SET count = count + 1, unseen = unseen + (NEW.seen = 0), size = size + NEW.size"
    " WHERE collection_id = NEW.collection_id; END;"
    "CREATE TABLE item_attributes (item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,"
    " type BLOB NOT NULL, value BLOB NOT NULL, PRIMARY KEY (item_id, type)) WITHOUT ROWID;"
    "CREATE TABLE item_parts (item_id INTEGER PRIMARY KEY REFERENCES items(id) ON DELETE CASCADE,"
    " header BLOB NOT NULL, body BLOB NOT NULL);"
    "CREATE TABLE change_journal (id INTEGER PRIMARY KEY AUTOINCREMENT, session BLOB NOT NULL,"
    " kind INTEGER NOT NULL, collection_id INTEGER NOT NULL, target_id INTEGER NOT NULL,"
    " resource TEXT NOT NULL, entities BLOB NOT NULL, detail BLOB NOT NULL);"
    "INSERT INTO collections (id, parent_id, name) VALUES (0, NULL, '');"
    "INSERT INTO collections (id, parent_id, name, resource, content_mime_types, rights)"
    " VALUES (1, 0, 'bench', 'bench', 'message/rfc822', 63);"
    "INSERT INTO collections (id, parent_id, name, resource, content_mime_types, rights)"
    " VALUES (2, 0, 'moved', 'bench', 'message/rfc822', 63);";

/* One item as read back. flags and data are heap copies owned by the struct and freed separately;
   data holds size bytes and has no terminating NUL. */
struct header {
    int64_t id;
    char *flags;
    char *data;
    int size;
};

/* The steps depend on their order: create fills folder 1, the unbatched fetch collects the ids in
   headers, and the seen, move and delete steps address items through those ids. Returns 2 for bad
   arguments and 1 for a failed step or a wrong item count. */
int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: store_bench_sqlite <database file> <count>\n");
        return 2;
    }
    /* atoi gives 0 for text that does not start with a number, so the check below rejects that as
       well as zero and negative counts. */
    const int count = atoi(argv[2]);
    if (count <= 0) {
        fprintf(stderr, "store_bench_sqlite: the count must be positive\n");
        return 2;
    }
    /* The schema can only be created in a fresh file. The result is ignored because the file need
       not exist yet. */
    remove(argv[1]);
    if (sqlite3_open(argv[1], &db) != SQLITE_OK) {
        die(argv[1]);
    }
    exec(schema);

    char message[4096];
    double t0 = now();
    {
        sqlite3_stmt *item = prepare("INSERT INTO items (collection_id, remote_id, mime_type, revision, size, mtime,"
                                     " flags, seen, has_payload) VALUES (1, '', 'message/rfc822', 0, ?, ?, '', 0, 1)");
        sqlite3_stmt *part = prepare("INSERT INTO item_parts (item_id, header, body) VALUES (?, ?, ?)");
        sqlite3_stmt *journal = prepare("INSERT INTO change_journal (session, kind, collection_id, target_id,"
                                        " resource, entities, detail) VALUES ('bench', 1, 1, 0, 'bench', ?, '')");
        for (int i = 0; i < count; ++i) {
            /* A transaction opens at each multiple of the batch size and commits at the last item
               of the batch or of the run. With 1200 items it begins at 0, 500 and 1000 and commits
               at 499, 999 and 1199. */
            if (i % STORE_BENCH_BATCH == 0) {
                exec("BEGIN IMMEDIATE");
            }
            int header_len = 0;
            const int len = store_bench_message(i, message, sizeof message, &header_len);
            sqlite3_bind_int64(item, 1, len);
            /* Seconds to milliseconds, the unit in which mtime is stored throughout. */
            sqlite3_bind_int64(item, 2, (sqlite3_int64)time(NULL) * 1000);
            step_done(item, "insert item");
            /* Has to be read before the journal insert, which would replace it with the journal
               row's own id. */
            const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
            sqlite3_bind_int64(part, 1, id);
            /* SQLITE_STATIC makes SQLite use the buffer without copying it. That holds because
               message is refilled only in the next round, after the part has been inserted. Header
               and body meet at header_len, so the two blobs joined give the message again. */
            sqlite3_bind_blob(part, 2, message, header_len, SQLITE_STATIC);
            sqlite3_bind_blob(part, 3, message + header_len, len - header_len, SQLITE_STATIC);
            step_done(part, "insert part");
            sqlite3_bind_blob(journal, 1, &id, sizeof id, SQLITE_STATIC);
            step_done(journal, "insert journal");
            if (i % STORE_BENCH_BATCH == STORE_BENCH_BATCH - 1 || i == count - 1) {
                exec("COMMIT");
            }
        }
        sqlite3_finalize(item);
        sqlite3_finalize(part);
        sqlite3_finalize(journal);
    }
    printf("create %.6f\n", now() - t0);

    t0 = now();
    {
        /* What a folder read does before its first batch is handed over:
         * the journal position its snapshot starts at, then one batch. */
        exec("BEGIN");
        /* max(id) is NULL for an empty journal, which coalesce turns into 0. Here the create step
           has left one row per item, so 1200 items give 1200. */
        sqlite3_stmt *position = prepare("SELECT coalesce(max(id), 0) FROM change_journal");
        if (sqlite3_step(position) != SQLITE_ROW) {
            die("journal position");
        }
        sqlite3_finalize(position);
        sqlite3_stmt *q = prepare("SELECT i.id, i.flags, p.header FROM items i JOIN item_parts p ON p.item_id = i.id"
                                  " WHERE i.collection_id = 1 AND i.id > ? ORDER BY i.id LIMIT ?");
        /* Ids start at 1, so -1 lies below the first one and leaves nothing out. */
        sqlite3_bind_int64(q, 1, -1);
        sqlite3_bind_int(q, 2, STORE_BENCH_FETCH_BATCH);
        struct header *batch = calloc(STORE_BENCH_FETCH_BATCH, sizeof *batch);
        int n = 0;
        /* The bound is tested before the step, so a full batch neither fetches another row nor
           writes past the array. */
        while (n < STORE_BENCH_FETCH_BATCH && sqlite3_step(q) == SQLITE_ROW) {
            struct header *h = &batch[n++];
            h->id = sqlite3_column_int64(q, 0);
            /* SQLite's column pointers are valid only until the statement is stepped, reset or
               finalized, so text and header are copied out. */
            h->flags = strdup((const char *)sqlite3_column_text(q, 1));
            h->size = sqlite3_column_bytes(q, 2);
            h->data = malloc((size_t)h->size);
            memcpy(h->data, sqlite3_column_blob(q, 2), (size_t)h->size);
        }
        /* Taken as soon as the rows are copied, so finalizing, committing and freeing do not count
           towards the first batch. */
        const double firstBatch = now() - t0;
        sqlite3_finalize(q);
        exec("COMMIT");
        for (int i = 0; i < n; ++i) {
            free(batch[i].flags);
            free(batch[i].data);
        }
        free(batch);
        printf("first-batch %.6f\n", firstBatch);
    }

    t0 = now();
    {
        /* The whole folder the same way, batch after batch, each freed
         * before the next is read. */
        exec("BEGIN");
        /* Prepared once for all batches. Each round continues after the last id seen, so rows
           already read are not scanned again as they would be with an OFFSET. */
        sqlite3_stmt *q = prepare("SELECT i.id, i.flags, p.header FROM items i JOIN item_parts p ON p.item_id = i.id"
                                  " WHERE i.collection_id = 1 AND i.id > ? ORDER BY i.id LIMIT ?");
        struct header *batch = calloc(STORE_BENCH_FETCH_BATCH, sizeof *batch);
        sqlite3_int64 after = -1;
        int total = 0;
        for (;;) {
            sqlite3_bind_int64(q, 1, after);
            sqlite3_bind_int(q, 2, STORE_BENCH_FETCH_BATCH);
            int n = 0;
            while (n < STORE_BENCH_FETCH_BATCH && sqlite3_step(q) == SQLITE_ROW) {
                struct header *h = &batch[n++];
                h->id = sqlite3_column_int64(q, 0);
                h->flags = strdup((const char *)sqlite3_column_text(q, 1));
                h->size = sqlite3_column_bytes(q, 2);
                h->data = malloc((size_t)h->size);
                memcpy(h->data, sqlite3_column_blob(q, 2), (size_t)h->size);
            }
            /* A full batch leaves the loop without the statement having reported its end. Without
               this reset the binds of the next round would be refused. */
            sqlite3_reset(q);
            for (int i = 0; i < n; ++i) {
                free(batch[i].flags);
                free(batch[i].data);
            }
            total += n;
            /* A short batch marks the end. 2500 items come as 1000, 1000 and 500; 2000 items take
               a third, empty round to find out. Past this point n is the full batch size, so
               batch[n - 1] exists. */
            if (n < STORE_BENCH_FETCH_BATCH) {
                break;
            }
            after = batch[n - 1].id;
        }
        sqlite3_finalize(q);
        exec("COMMIT");
        free(batch);
        if (total != count) {
            fprintf(stderr, "store_bench_sqlite: read %d items of %d in batches\n", total, count);
            return 1;
        }
    }
    printf("fetch-batched %.6f\n", now() - t0);

    /* Kept until the end of the program: the seen, move and delete steps take their ids from here. */
    struct header *headers = calloc((size_t)count, sizeof *headers);
    int fetched = 0;
    /* The present size is the baseline, and the peak is reset so that earlier steps do not show in
       it. Where the status fields are unknown, both readings are -1 and the printed difference is
       0. */
    const long before = store_bench_status_kib("VmRSS:");
    store_bench_reset_peak();
    t0 = now();
    {
        sqlite3_stmt *q = prepare("SELECT i.id, i.flags, p.header FROM items i JOIN item_parts p ON p.item_id = i.id"
                                  " WHERE i.collection_id = 1 ORDER BY i.id");
        while (sqlite3_step(q) == SQLITE_ROW && fetched < count) {
            struct header *h = &headers[fetched++];
            h->id = sqlite3_column_int64(q, 0);
            h->flags = strdup((const char *)sqlite3_column_text(q, 1));
            h->size = sqlite3_column_bytes(q, 2);
            h->data = malloc((size_t)h->size);
            memcpy(h->data, sqlite3_column_blob(q, 2), (size_t)h->size);
        }
        sqlite3_finalize(q);
    }
    /* The clock is read first, so that looking up the peak is not timed. */
    const double fetchTime = now() - t0;
    const long peak = store_bench_status_kib("VmHWM:");
    printf("fetch %.6f\n", fetchTime);
    printf("fetch-peak-kib %ld\n", peak - before);
    /* The steps below index headers from 0 to count - 1, so a short read has to end the run here. */
    if (fetched != count) {
        fprintf(stderr, "store_bench_sqlite: read %d items of %d\n", fetched, count);
        return 1;
    }

    store_bench_settle();
    t0 = now();
    {
        /* Adding a flag means knowing the flags there are, and the revision
         * that a concurrent change would have moved on. */
        sqlite3_stmt *read = prepare("SELECT revision, flags FROM items WHERE id = ?");
        sqlite3_stmt *update = prepare("UPDATE items SET flags = ?, seen = 1, revision = ?, mtime = ?"
                                       " WHERE id = ?");
        char flags[256];
        sqlite3_stmt *journal = prepare("INSERT INTO change_journal (session, kind, collection_id, target_id,"
                                        " resource, entities, detail) VALUES ('bench', 3, 1, 0, 'bench', ?, '\\SEEN')");
        for (int i = 0; i < count; ++i) {
            if (i % STORE_BENCH_BATCH == 0) {
                exec("BEGIN IMMEDIATE");
            }
            sqlite3_bind_int64(read, 1, headers[i].id);
            if (sqlite3_step(read) != SQLITE_ROW) {
                die("read flags");
            }
            const sqlite3_int64 revision = sqlite3_column_int64(read, 0);
            const char *stored = (const char *)sqlite3_column_text(read, 1);
            /* Stored flags gain the new one after a space, so "\FLAGGED" becomes "\FLAGGED \SEEN".
               An empty or NULL value becomes "\SEEN" alone, and a value that already contains it
               stays as it is. Items from the create step have empty flags and take the second
               branch. */
            if (stored && *stored && !strstr(stored, "\\SEEN")) {
                snprintf(flags, sizeof flags, "%s \\SEEN", stored);
            } else {
                snprintf(flags, sizeof flags, "%s", stored && *stored ? stored : "\\SEEN");
            }
            /* Only now, since stored points into the statement's row and had to last until flags
               was built. */
            sqlite3_reset(read);
            /* flags is overwritten in the next round, so SQLite is told to take its own copy. */
            sqlite3_bind_text(update, 1, flags, -1, SQLITE_TRANSIENT);
            /* Items are created with revision 0, so this stores 1, and the move step later raises
               it to 2. Setting seen fires the update trigger, which lowers the folder's unseen
               count by one. */
            sqlite3_bind_int64(update, 2, revision + 1);
            sqlite3_bind_int64(update, 3, (sqlite3_int64)time(NULL) * 1000);
            sqlite3_bind_int64(update, 4, headers[i].id);
            step_done(update, "update flags");
            if (i % STORE_BENCH_BATCH == STORE_BENCH_BATCH - 1 || i == count - 1) {
                sqlite3_bind_blob(journal, 1, &headers[i].id, sizeof headers[i].id, SQLITE_STATIC);
                step_done(journal, "insert journal");
                exec("COMMIT");
            }
        }
        sqlite3_finalize(read);
        sqlite3_finalize(update);
        sqlite3_finalize(journal);
    }
    printf("seen %.6f\n", now() - t0);

    store_bench_settle();
    t0 = now();
    {
        /* Every id must exist; the journal names the moved ids. */
        sqlite3_stmt *move =
            prepare("UPDATE items SET collection_id = 2, revision = revision + 1, mtime = ? WHERE id = ?");
        /* One transaction for the whole move: if an item turns out to be missing, the program ends
           before the commit and none of the moves take effect. */
        exec("BEGIN IMMEDIATE");
        int64_t *ids = malloc((size_t)count * sizeof *ids);
        for (int i = 0; i < count; ++i) {
            sqlite3_bind_int64(move, 1, (sqlite3_int64)time(NULL) * 1000);
            sqlite3_bind_int64(move, 2, headers[i].id);
            step_done(move, "move item");
            /* An UPDATE that matches no row still finishes normally, so step_done cannot notice a
               missing id. The count covers only rows changed by the statement itself, so the
               statistics rows the trigger touches do not raise it above 1. */
            if (sqlite3_changes(db) != 1) {
                die("move a missing item");
            }
            ids[i] = headers[i].id;
        }
        sqlite3_stmt *journal = prepare("INSERT INTO change_journal (session, kind, collection_id, target_id,"
                                        " resource, entities, detail) VALUES ('bench', 4, 1, 2, 'bench', ?, '')");
        /* The ids go in as one blob of 8 bytes each, 9600 bytes for 1200 items. It is bound
           without a copy, so ids is freed only after the statement is finalized. */
        sqlite3_bind_blob(journal, 1, ids, (int)((size_t)count * sizeof *ids), SQLITE_STATIC);
        step_done(journal, "insert journal");
        exec("COMMIT");
        sqlite3_finalize(move);
        sqlite3_finalize(journal);
        free(ids);
    }
    printf("move %.6f\n", now() - t0);

    store_bench_settle();
    t0 = now();
    {
        /* A removal notice keeps each item's remote id and type. */
        sqlite3_stmt *read = prepare("SELECT remote_id, mime_type FROM items WHERE id = ?");
        sqlite3_stmt *del = prepare("DELETE FROM items WHERE id = ?");
        size_t kept = 0;
        size_t capacity = 1 << 16;
        char *removed = malloc(capacity);
        exec("BEGIN IMMEDIATE");
        for (int i = 0; i < count; ++i) {
            sqlite3_bind_int64(read, 1, headers[i].id);
            if (sqlite3_step(read) != SQLITE_ROW) {
                die("read a missing item");
            }
            /* The 2 stands for the terminating NULs of the two strings. With an empty remote id
               and "message/rfc822" this is 0 + 14 + 2 = 16, and the id makes it 24 bytes per item. */
            const int length = sqlite3_column_bytes(read, 0) + sqlite3_column_bytes(read, 1) + 2;
            /* Doubling keeps reallocations rare, and the loop also copes with a record larger than
               one doubling provides. At 24 bytes per item the first 65536 bytes hold 2730 items
               (65520 bytes); the next one raises the capacity to 131072. */
            while (kept + (size_t)length + sizeof(int64_t) > capacity) {
                capacity *= 2;
                removed = realloc(removed, capacity);
            }
            /* Copied bytewise because a record may start at an offset that is not aligned for an
               int64_t. */
            memcpy(removed + kept, &headers[i].id, sizeof(int64_t));
            kept += sizeof(int64_t);
            /* sprintf returns the length without the NUL; the added 1 keeps the NUL in the blob as
               the end mark of the string. */
            kept += (size_t)sprintf(removed + kept, "%s", (const char *)sqlite3_column_text(read, 0)) + 1;
            kept += (size_t)sprintf(removed + kept, "%s", (const char *)sqlite3_column_text(read, 1)) + 1;
            sqlite3_reset(read);
            sqlite3_bind_int64(del, 1, headers[i].id);
            /* The cascade removes the item's parts and the delete trigger corrects the statistics,
               so this one statement covers the work on those tables too. */
            step_done(del, "delete item");
        }
        /* Names collection 2 because the move step has put the items there. */
        sqlite3_stmt *journal = prepare("INSERT INTO change_journal (session, kind, collection_id, target_id,"
                                        " resource, entities, detail) VALUES ('bench', 5, 2, 0, 'bench', ?, '')");
        /* Bound only after the loop, since realloc may have moved the buffer while it grew. */
        sqlite3_bind_blob(journal, 1, removed, (int)kept, SQLITE_STATIC);
        step_done(journal, "insert journal");
        exec("COMMIT");
        sqlite3_finalize(read);
        sqlite3_finalize(del);
        sqlite3_finalize(journal);
        free(removed);
    }
    printf("delete %.6f\n", now() - t0);

    for (int i = 0; i < fetched; ++i) {
        free(headers[i].flags);
        free(headers[i].data);
    }
    free(headers);
    /* Comes after every statement has been finalized: sqlite3_close refuses to close a connection
       that still has some. */
    sqlite3_close(db);
    return 0;
}
