#pragma once
// In-place tokenizer of the keyword scripts: names and values are cut out of
// the caller's writable text and handed back as pointers into it.

// Keyword table entry; a table ends with an entry whose id is 0. The first
// entry whose name is a prefix of the text (without case) wins.
struct STokenDesc
{
    int         id;
    const char* name;
};

// Name of the item being compiled, for warnings; null when none.
extern const char* gpTokenItemName;

void  SkipChars(char** cursor, const char* set);
void  SkipComments(char** cursor);
char* GetBracketed(char** cursor, char open, char close);
char* GetAssignedValue(char** cursor);
// The id of the next keyword with its optional 'name' and value; 0 for a line
// that holds no keyword of the table (reported and skipped); -2 at the end.
int   GetListToken(char** cursor, const STokenDesc* table, char** name, char** value);

// Value readers; a text that does not start with a number gives 0.
float ParseFloat(const char* text);
int   ParseBool(const char* text);
int   ParseInt(const char* text);
int   ParseVector(const char* text, float* v);
