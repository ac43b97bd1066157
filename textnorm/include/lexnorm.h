/* lexnorm: spoken-form to written-form text normalisation and back.
 *
 * Strings in and out are NUL-terminated UTF-8. Every function may be called from
 * any thread at once. A string argument that is NULL or not valid UTF-8 is bad
 * input: text functions then return NULL, lexnorm_add_rule does nothing and
 * lexnorm_remove_rule returns 0. Every returned string except lexnorm_version's
 * is new and owned by the caller, who releases it with lexnorm_free_string. */
#ifndef LEXNORM_H
#define LEXNORM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Spoken form to written form ---------------------------------------- */

/* The written form of the text read as one expression ("twenty one" -> "21").
 * Text that no rule changes comes back without white space at both ends. */
char *lexnorm_normalize(const char *input);

/* The written form of a sentence: each span of up to 16 tokens that a rule
 * changes is written in its written form, the rest is kept, with white space
 * collapsed to single spaces. Empty or blank input gives "". */
char *lexnorm_normalize_sentence(const char *input);

/* As lexnorm_normalize_sentence, with options: `aviation` non-zero reads numbers
 * digit group by digit group ("twenty twenty" -> "2020"); `max_span_tokens` is
 * the span limit (0 means 16); `keep_second` non-zero keeps a lone "second" as
 * a word instead of "2nd". */
char *lexnorm_normalize_sentence_with_options(const char *input, int32_t aviation, uint32_t max_span_tokens,
                                              int32_t keep_second);

/* ---- Custom spoken-to-written rules ----------------------------------------
 * One process-wide list, consulted by both spoken-to-written functions before
 * every built-in rule. The key is the spoken form lower-cased (not trimmed); a
 * span matches when, lower-cased and trimmed, it equals a key exactly. */

/* Adds a rule, or replaces the written form of the rule with the same key. */
void lexnorm_add_rule(const char *spoken, const char *written);
/* 1 if a rule with this spoken form was removed, else 0. */
int32_t lexnorm_remove_rule(const char *spoken);
void lexnorm_clear_rules(void);
uint32_t lexnorm_rule_count(void);

/* ---- Library --------------------------------------------------------------- */

/* "0.3.0": a constant of the library, never NULL, never to be released. */
const char *lexnorm_version(void);

/* Releases a string returned by the library. NULL is ignored. */
void lexnorm_free_string(char *s);

/* ---- Written-to-spoken normalisation (hand-written English rules) ---------
 * Each returns a new string to release with lexnorm_free_string, or NULL when
 * the input is NULL, not valid UTF-8, or longer than LEXNORM_MAX_WRITTEN_BYTES.
 * Empty input gives "". */

/* The longest text, in bytes, that the written-to-spoken functions (these and
 * lexnorm_tn_fst) read: their cost grows with the text, and no sentence to be
 * spoken comes near it. A longer text gives NULL; split it at its lines or
 * sentences first. */
#define LEXNORM_MAX_WRITTEN_BYTES 65536

/* Spoken form of one written expression ("$5.25" -> "five dollars twenty five
 * cents"); text that no rule reads comes back trimmed. */
char *lexnorm_tn_normalize(const char *input);

/* Spoken form of a written sentence: every span that a rule reads is replaced,
 * everything else is kept, with white space collapsed to single spaces. */
char *lexnorm_tn_normalize_sentence(const char *input);

/* ---- end of written-to-spoken normalisation ------------------------------ */

/* ---- Grammar normalisation (embedded grammars) ------------------------------
 * Declared for all callers; defined with the embedded grammars of the library. */

/* The grammar normaliser for a language: "en", "zh", "ja", "fr", "es", "de" or
 * "hi" (exact bytes); any other code, or bad input (a text longer than
 * LEXNORM_MAX_WRITTEN_BYTES among it), gives NULL. */
char *lexnorm_tn_fst(const char *input, const char *language);

/* ---- end of grammar normalisation ----------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif
