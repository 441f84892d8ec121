/* The baseline of mime_bench: the same work in plain C on GMime. */
#include "mime_bench_gmime.h"

#include <gmime/gmime.h>
#include <string.h>

/* Creates a new stream and parser for each message, so no parser state carries over. The caller
   must have called g_mime_init. A message that cannot be constructed adds nothing to the checksum. */
unsigned long mime_bench_gmime_run(const char *const *messages, const size_t *lengths, size_t count)
{
    unsigned long checksum = 0;
    for (size_t i = 0; i < count; ++i) {
        GMimeStream *stream = g_mime_stream_mem_new_with_buffer(messages[i], lengths[i]);
        GMimeParser *parser = g_mime_parser_new_with_stream(stream);
        GMimeMessage *message = g_mime_parser_construct_message(parser, NULL);
        if (message) {
            const char *subject = g_mime_message_get_subject(message);
            checksum += subject ? strlen(subject) : 0;
            InternetAddressList *from = g_mime_message_get_from(message);
            /* The returned string belongs to the caller and is freed below, while the subject,
               address list and date belong to the message and must be read before its unref. */
            char *text = internet_address_list_to_string(from, NULL, FALSE);
            checksum += text ? strlen(text) : 0;
            g_free(text);
            GDateTime *date = g_mime_message_get_date(message);
            checksum += date ? (unsigned long)g_date_time_to_unix(date) % 7 : 0;
            g_object_unref(message);
        }
        g_object_unref(parser);
        g_object_unref(stream);
    }
    return checksum;
}
