/*
 * Holds the memo's starting text as one string constant and hands out a pointer to it; nothing is
 * parsed or built here. TScenarios::Button2Click checks the memo's text for a top-level array and
 * reads it into a database's property list, so the 13 elements here become the count it reports.
 * Four of the descriptions are "multi_select" ones, with 5, 7, 0 and 2 options, so an empty
 * options list is covered as well. No two names are equal even when letter case is ignored, which
 * matters to tkNotionDB::GetProp, because it returns the first match.
 */
#include "app/notion_memo.h"

// An array of 13 Notion database property descriptions, indented by four spaces per level. Each
// description carries "id", "name", "xtype" and a member named after its "xtype" with the type's
// settings; the "multi_select" settings hold the options. The second description's options include
// an id with an escaped backslash.
const char* InitialMemoText() {
    return R"json(
[
    {
        "id": "%3Ft%5CS",
        "name": "Size",
        "xtype": "rich_text",
        "rich_text": {}
    },
    {
        "id": "c%5Bxc",
        "name": "Description",
        "xtype": "multi_select",
        "multi_select": {
            "options": [
                {
                    "id": "uCQ<",
                    "name": "short",
                    "color": "default"
                },
                {
                    "id": "dtZ\\",
                    "name": "long",
                    "color": "default"
                },
                {
                    "id": "XBy{",
                    "name": "technical",
                    "color": "default"
                },
                {
                    "id": "HM=e",
                    "name": "marketing",
                    "color": "default"
                },
                {
                    "id": "v@N}",
                    "name": "internal",
                    "color": "default"
                }
            ]
        }
    },
    {
        "id": "%60P%3Ex",
        "name": "Created time",
        "xtype": "created_time",
        "created_time": {}
    },
    {
        "id": "Hq%7Bd",
        "name": "Created by",
        "xtype": "created_by",
        "created_by": {}
    },
    {
        "id": "O%5EzT",
        "name": "Tags",
        "xtype": "multi_select",
        "multi_select": {
            "options": [
                {
                    "id": "2f6a1c3e-8b4d-4e7a-9c21-5d3f7b9e0a14",
                    "name": "Kitchen",
                    "color": "blue"
                },
                {
                    "id": "7c9e4b21-3a5f-4d8e-b612-0e4f9a7c3d58",
                    "name": "Garage",
                    "color": "red"
                },
                {
                    "id": "a41d7e90-6c2b-4f35-8e17-9b5c3d2f1a06",
                    "name": "Office",
                    "color": "purple"
                },
                {
                    "id": "e5b38f12-0d7a-4c69-a3e4-1f8b6c2d9e70",
                    "name": "Bedroom",
                    "color": "gray"
                },
                {
                    "id": "3d8c5a7f-9e1b-4a02-b7c6-4e2d0f5a8b13",
                    "name": "Tools",
                    "color": "brown"
                },
                {
                    "id": "91f0e6d4-2c8a-4b57-8d3e-6a1c9f4b7e25",
                    "name": "Misc",
                    "color": "default"
                },
                {
                    "id": "c6a2b9e8-5f3d-4e10-9a7b-2d8e1c4f6a39",
                    "name": "Outdoor",
                    "color": "orange"
                }
            ]
        }
    },
    {
        "id": "k%3Ar%40",
        "name": "Text",
        "xtype": "multi_select",
        "multi_select": {
            "options": []
        }
    },
    {
        "id": "Zl%5Cg",
        "name": "Files & media",
        "xtype": "files",
        "files": {}
    },
    {
        "id": "bR%3Dq",
        "name": "Quantity",
        "xtype": "rich_text",
        "rich_text": {}
    },
    {
        "id": "n%7CYw",
        "name": "Name",
        "xtype": "rich_text",
        "rich_text": {}
    },
    {
        "id": "W%3BjF",
        "name": "Location",
        "xtype": "rich_text",
        "rich_text": {}
    },
    {
        "id": "u%3FmK",
        "name": "Brand",
        "xtype": "multi_select",
        "multi_select": {
            "options": [
                {
                    "id": "5e7d2a9c-1b4f-4c83-a6e0-8f3b7d1c5e42",
                    "name": "Acme",
                    "color": "default"
                },
                {
                    "id": "b8c14f6e-3a9d-4e27-9f50-2c6a8e4d1b73",
                    "name": "Globex",
                    "color": "purple"
                }
            ]
        }
    },
    {
        "id": "Dx%5Dp",
        "name": "notes",
        "xtype": "rich_text",
        "rich_text": {}
    },
    {
        "id": "title",
        "name": "Code",
        "xtype": "title",
        "title": {}
    }
])json" + 1;
}
