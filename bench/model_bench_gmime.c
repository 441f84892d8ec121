/* The baseline of model_bench: the message list's reading in plain C on GMime. */
#include "model_bench_gmime.h"

#include <gmime/gmime.h>
#include <string.h>

/* Formats the list without encoding the names and returns the byte length. The string is owned
   here, so it is freed once measured; a null one counts as 0, and g_free accepts null. */
static unsigned long text_length(InternetAddressList *list)
{
    char *text = internet_address_list_to_string(list, NULL, FALSE);
    const unsigned long length = text ? strlen(text) : 0;
    g_free(text);
    return length;
}

unsigned long model_bench_gmime_run(const char *const *headers, const size_t *lengths, size_t count)
{
    unsigned long checksum = 0;
    /* Initialises GMime here, so the caller need not, though the call falls inside the time
       model_bench measures. */
    g_mime_init();
    for (size_t i = 0; i < count; ++i) {
        GMimeStream *stream = g_mime_stream_mem_new_with_buffer(headers[i], lengths[i]);
        GMimeParser *parser = g_mime_parser_new_with_stream(stream);
        GMimeMessage *message = g_mime_parser_construct_message(parser, NULL);
        if (message) {
            const char *subject = g_mime_message_get_subject(message);
            checksum += subject ? strlen(subject) : 0;
            /* The lists stay owned by the message, so only the formatted text is freed. Text
               lengths of 20, 25 and 30 with a date remainder of 3 add 78. */
            checksum += text_length(g_mime_message_get_from(message));
            checksum += text_length(g_mime_message_get_to(message));
            GDateTime *date = g_mime_message_get_date(message);
            checksum += date ? (unsigned long)g_date_time_to_unix(date) % 7 : 0;
            g_object_unref(message);
        }
        g_object_unref(parser);
        g_object_unref(stream);
    }
    return checksum;
}
